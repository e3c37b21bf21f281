// Test helper run under Wine: writes the DAT suite's Logiqx and clrmamepro fixtures into a folder
// with a non-ASCII name, finds them where DAT files are looked for, reads them through the
// Windows build of pugixml and our tokenizer, and matches the check ROM in each. Prints one line
// per failed check. usage: load_dat FOLDER
#include "dat.h"
#include "dat_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int failures = 0;

void check(bool holds, const std::string& what)
{
    if (!holds) {
        std::printf("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

std::filesystem::path file_path(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("usage: load_dat FOLDER\n");
        return 2;
    }
    // "Données", so that a path in UTF-8 is proven to reach the file system as such.
    const std::string folder = std::string(argv[1]) + "\\Donn\xC3\xA9" "es";
    std::filesystem::create_directories(file_path(folder));
    std::ofstream(file_path(folder + "\\1 logiqx.dat"), std::ios::binary) << kLogiqxMatch;
    std::ofstream(file_path(folder + "\\2 clrmamepro.DAT"), std::ios::binary) << kClrmameproMatch;
    std::ofstream(file_path(folder + "\\3 archive.dat"), std::ios::binary) << "PK\x03\x04";

    const std::vector<std::string> files = dat_files_in({folder});
    check(files.size() == 3, "three DAT files listed in " + folder + ", found " + std::to_string(files.size()));
    if (files.size() != 3)
        return 1;
    const RomHashes hashes = hash_rom(reinterpret_cast<const uint8_t*>(kCheckRom), 9);
    const char* games[] = {kLogiqxGame, kClrmameproGame};
    for (int form = 0; form < 2; ++form) {
        DatDatabase database;
        std::string problem;
        check(load_dat(files[size_t(form)], &database, &problem), files[size_t(form)] + ": " + problem);
        const DatMatch match = match_dat(database, 9, hashes);
        check(match.answer == DatAnswer::known_good && match.entry->game == games[form],
              files[size_t(form)] + " does not vouch for the check ROM: " + dat_match_text(database, match));
    }
    DatDatabase database;
    std::string problem;
    check(!load_dat(files[2], &database, &problem) && problem == "a zip archive: unpack the .dat inside it first",
          "the zip archive was not refused as one: " + problem);

    // Windows rules: %APPDATA%\tavo, then the folder the program is in.
    const DatEnvironment environment = dat_environment(argv[0]);
    check(environment.windows, "the Windows host does not ask for the Windows places");
    const std::vector<std::string> folders = dat_folders(environment);
    check(folders.size() == 2 && folders[0].ends_with("\\tavo") && folders[1] == environment.program_folder,
          "the default places are not %APPDATA%\\tavo and the program's folder");
    std::printf("%s\n", failures ? "FAIL" : "PASS");
    return failures ? 1 : 0;
}
