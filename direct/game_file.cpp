// A game file read whole, as emulators load it and as a flash cartridge is written from it: a
// copier's header dropped, and files no board could hold told apart.
#include "game_file_read.h"

#include "rom.h"
#include "utf8_path.h"
#include "volume.h"

GameFile read_game_file(const char* path, uint8_t* buffer)
{
    GameFile file;
    const int32_t size = read_file_at(path, buffer, int32_t(kGameFileBuffer), 0);
    if (size <= 0) {
        file.problem = "cannot be read, or is empty";
        return file;
    }
    file.game = game_of_file(buffer, uint32_t(size));
    if (file.game.size < kSmallestGame) {
        file.result = GameFileRead::TooSmall;
        file.problem = "holds " + std::to_string(file.game.size) + " bytes" +
                       (file.game.copier_header ? " after its copier's header" : "") +
                       ": less than the 32 KiB of a game";
        return file;
    }
    if (file.game.size > kMaxRomSize) {
        file.result = GameFileRead::TooLarge;
        file.problem = "holds more than the 8 MiB any memory map shows";
        return file;
    }
    file.result = GameFileRead::Game;
    return file;
}

std::vector<std::string> game_files_in(const std::string& folder)
{
    return files_in_folder(folder, {".sfc", ".smc"});
}
