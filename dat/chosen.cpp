// The DAT files a run reads, named or found in the default folders, read into one database.
#include "dat.h"

DatsRead load_chosen_dats(const DatChoice& choice, std::optional<DatWanted> wanted, DatDatabase* database)
{
    DatsRead read;
    read.files = choice.named;
    const bool named = !read.files.empty();
    if (!named && !choice.none) {
        database->folders = dat_folders(dat_environment(choice.program_path));
        read.files = dat_files_in(database->folders);
    }
    database->wanted = wanted;
    for (const std::string& file : read.files) {
        std::string problem;
        if (load_dat(file, database, &problem))
            continue;
        if (named) {
            read.refused = file + ": " + problem;
            return read;
        }
        read.passed_over.push_back(file + ": " + problem);
    }
    return read;
}
