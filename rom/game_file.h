// A game file's bytes: its copier's header dropped, whether its size is a game's, and what its
// own header and checksum say of it.
#pragma once

#include "header.h"

#include <cstdint>

// A copier's header: 512 bytes of its own before the game, in files of 512 bytes more than a
// whole number of KiB, which no game's size is.
constexpr uint32_t kCopierHeader = 512;

// The smallest game any board holds: one LoROM bank, where the header ends.
constexpr uint32_t kSmallestGame = 0x8000;

// A game file's game: its bytes (within the file's) without a copier's header.
struct GameBytes {
    uint8_t* bytes;
    uint32_t size;
    bool copier_header;   // one was dropped
};

GameBytes game_of_file(uint8_t* file, uint32_t size);

// Whether a file of size bytes has a game's size: a whole number of KiB after any copier's header,
// from the smallest game to the largest ROM. A dump cut short, or of more than the bus, has none.
bool game_file_size(uint64_t size);

// What a game's own bytes, in file order, say of it: the header where one map puts it, that map,
// and the checksum over the whole game.
struct GameJudgement {
    RomHeader header;
    HeaderJudgement judgement;
    int map;                  // -1: no map's place holds a header to go by
    uint16_t checksum;        // computed, as rom_checksum counts it
    bool checksum_fits;       // the stated checksum, its complement paired with it
    uint32_t save_ram_size;
};

// Takes the header that passes most of judge_header's checks among the places the maps put it
// (within size), each only where the map it names (map_for_header) puts it; then the checksum.
GameJudgement judge_game(const uint8_t* rom, uint32_t size);
