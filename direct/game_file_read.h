// Reading a game file from the user's disk, and finding the game files in a folder.
#pragma once

#include "rom.h"

#include <cstdint>
#include <string>
#include <vector>

// The most a game file is read into: the largest ROM with a copier's header, and one byte more
// to tell a file larger than that.
constexpr uint32_t kGameFileBuffer = kMaxRomSize + kCopierHeader + 1;

enum class GameFileRead { Game, Unreadable, TooSmall, TooLarge };

struct GameFile {
    GameFileRead result = GameFileRead::Unreadable;
    GameBytes game{};
    std::string problem;   // why it is no game, in words the caller puts after the file's name
};

// Reads the game file at path into buffer (kGameFileBuffer bytes), its copier's header dropped:
// a game unless it cannot be read or is empty, or holds less than the smallest game or more than
// the largest ROM.
GameFile read_game_file(const char* path, uint8_t* buffer);

// The game files (*.sfc, *.smc, any case) directly in folder, sorted by name: a folder of games as
// collectors keep them, its subfolders left alone.
std::vector<std::string> game_files_in(const std::string& folder);
