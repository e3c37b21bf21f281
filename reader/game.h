// What the virtual reader programs take on their command lines about the cartridge they serve: the
// game (its ROM file, board and battery RAM) and dirty contacts.
#pragma once

#include "model.h"

#include <string>

// getopt_long's codes for --flaky RATE[,SEED] and --stuck-bit N, which the reader programs take.
constexpr int kOptionFlaky = 0x128;
constexpr int kOptionStuckBit = 0x129;

// Takes the value of --flaky or --stuck-bit into contacts when code is one of theirs. Returns 1
// when taken, 0 when code is neither, -1 when the value will not do.
int take_contact_option(Contacts& contacts, int code, const char* value);

// The game a reader program serves in place of the demo cartridge: its ROM file, the board it
// sits on and, optionally, a file with its battery RAM's contents (without one, no battery RAM).
struct GameOptions {
    const char* rom_path = nullptr;    // --game FILE
    const char* map_name = nullptr;    // --map NAME
    const char* save_path = nullptr;   // --save FILE
};

// getopt_long's codes for --game, --map and --save, for the programs' option tables.
constexpr int kOptionGame = 0x120;
constexpr int kOptionMap = 0x121;
constexpr int kOptionSave = 0x122;

// Takes the value of --game, --map or --save when code is one of theirs. Returns whether it was.
bool take_game_option(GameOptions& game, int code, const char* value);

// Reads the game's files and loads them into reader through its board; false with the reason in
// *error when the options are incomplete or a file is unreadable or too large for the board.
bool load_game(const GameOptions& game, CartReader& reader, std::string* error);
