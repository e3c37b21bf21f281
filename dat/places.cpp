// Where DAT files are looked for when none is named: the user's data folder, and on Windows the
// folder the program was unpacked into.
#include "forms.h"
#include "utf8_path.h"

namespace {

std::string joined(const std::string& folder, const char* name, char separator)
{
    if (folder.empty() || folder.back() == separator || folder.back() == '/')
        return folder + name;
    return folder + separator + name;
}

} // namespace

std::vector<std::string> dat_folders(const DatEnvironment& environment)
{
    std::vector<std::string> folders;
    if (environment.windows) {
        if (!environment.appdata.empty())
            folders.push_back(joined(environment.appdata, "tavo", '\\'));
        if (!environment.program_folder.empty())
            folders.push_back(environment.program_folder);
        return folders;
    }
    // A relative $XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (!environment.xdg_data_home.empty() && environment.xdg_data_home[0] == '/')
        folders.push_back(joined(environment.xdg_data_home, "tavo", '/'));
    else if (!environment.home.empty())
        folders.push_back(joined(environment.home, ".local/share/tavo", '/'));
    return folders;
}

std::vector<std::string> dat_files_in(const std::vector<std::string>& folders)
{
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        const std::vector<std::string> here = files_in_folder(folder, {".dat"});
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}
