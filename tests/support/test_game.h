// Games for the ROM layer's tests: seeded noise for contents, so a misordered bank or a wrong
// mirror cannot go unnoticed, with a valid internal header where the board's map puts it.
#pragma once

#include "model.h"

#include <cstdint>
#include <string>
#include <vector>

struct TestGame {
    BoardKind board;
    uint32_t size;                  // a power of two, or one plus a smaller power of two
    uint8_t map_byte;               // as the header states it
    uint8_t cartridge_type = 0x00;  // 0x02: ROM, RAM and battery
    uint8_t ram_size_byte = 0x00;   // 1 KiB << n
    std::string title = "TEST GAME";
    uint32_t seed = 1;
    uint8_t expansion_ram_byte = 0x00;   // the extended header's, 1 KiB << n (Super FX)
    uint8_t chip_subtype = 0x00;         // the extended header's (custom chips)
};

// A game of size bytes as a board of that kind carries it, with save_size bytes of battery RAM
// (none when 0): the board's map byte, its cartridge type with or without battery, the RAM's
// size where the board's games state it (the extended header's expansion RAM on Super FX
// boards) and the chip subtype of custom chips.
TestGame test_game_for(BoardKind board, uint32_t size, uint32_t save_size);

// The ROM offset of the internal header on that board: 0x7FC0, 0xFFC0 or 0x40FFC0.
uint32_t header_offset(BoardKind board);

// The game's ROM with its header and the checksum the header states.
std::vector<uint8_t> make_test_rom(const TestGame& game);

// The sum of a ROM's bytes as consoles check it, counting a remainder past the largest power of
// two as many times as it fits into that power of two.
uint16_t test_checksum(const std::vector<uint8_t>& rom);

// A Sufami Turbo mini-cartridge's ROM of size bytes: seeded noise under the header the public
// documentation gives (the id at 0, the title at 0x10, the size in 128 KiB units at 0x36, the
// RAM's in 2 KiB units at 0x37).
std::vector<uint8_t> make_mini_cartridge(uint32_t size, uint32_t seed, const std::string& title,
                                         uint32_t ram_size = 0);
