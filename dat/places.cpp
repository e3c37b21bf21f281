// Where DAT files are looked for when none is named: the user's data folder, and on Windows the
// folder the program was unpacked into.
#include "forms.h"
#include "utf8_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

std::string joined(const std::string& folder, const char* name, char separator)
{
    if (folder.empty() || folder.back() == separator || folder.back() == '/')
        return folder + name;
    return folder + separator + name;
}

bool is_dat_name(std::string name)
{
    if (name.size() <= 4)
        return false;
    std::transform(name.end() - 4, name.end(), name.end() - 4, [](unsigned char c) { return char(std::tolower(c)); });
    return name.compare(name.size() - 4, 4, ".dat") == 0;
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
        std::vector<std::string> here;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(utf8_path(folder), error), end;
             !error && entry != end; entry.increment(error)) {
            std::error_code unused;
            if (is_dat_name(utf8_text(entry->path().filename())) && entry->is_regular_file(unused))
                here.push_back(utf8_text(entry->path()));
        }
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}
