// The battery RAM on the bus: where a map or a chip's window shows it, its extraction in save
// file order, and whether the window shows a RAM at all.
#pragma once

#include "bus.h"
#include "header.h"
#include "maps.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the bus shows a battery RAM of size bytes through the map, in the order of the RAM's
// own offsets (the order of a save file). Covers at most the window's capacity.
std::vector<BusRange> save_ram_ranges(const MemoryMap& map, uint32_t size);

// Copies a battery RAM of size bytes, at most kMaxSaveRamSize (every map's window holds that),
// into out.
void extract_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out);

// What the battery RAM's window shows, from the RAM's bytes as read (ram, in the order of a save
// file) and the ROM: a RAM; nothing (the open bus); the ROM again, as a board that leaves A15
// undecoded shows it; or one value throughout, which no open bus kind (high byte, 0xFF, 0x00) can
// be told from, so that it is no RAM to rely on. Each judged as bytes_alike judges, forgiving the
// few bytes dirty contacts flip.
enum class SaveRamShows { Ram, OpenBus, Rom, OneValue };

// The ROM again is judged against the ROM's own bytes that the window's bank would show there if
// it were ROM, never against the bus beside the window, which boards that wire the RAM over the
// whole bank fill with the RAM again. rom_size is the size the header states (0 for the map's
// limit), never a real size found larger: a ROM's bytes are taken where the map shows them first,
// and for a ROM taken too large that may be the RAM's own banks again (F0-FF on LoROM).
SaveRamShows judge_save_ram(Bus& bus, const MemoryMap& map, uint32_t rom_size, const BusWindow& window,
                            uint32_t size, const uint8_t* ram);

// What the window shows when it is not plainly a RAM, in words ("no battery RAM answers at
// 70:0000 (...)"; value the one value read); empty for a RAM.
std::string save_ram_problem(SaveRamShows shows, const MemoryMap& map, uint8_t value);
std::string save_ram_problem(SaveRamShows shows, const BusWindow& window, uint8_t value);

// The window the battery RAM answers through on the board family the header names: a chip's own
// (the Super FX's RAM at 70:0000, the SA-1's BW-RAM at 40:0000 and the S-DD1's at 70:0000 in
// whole banks, the OBC1's at 70:6000, the ST010's at 68:0000, the ST018's at 60:0000), else the
// map's.
const BusWindow& save_ram_window(const RomHeader& header, const MemoryMap& map);

// save_ram_ranges and extract_save_ram through a window of save_ram_window's.
std::vector<BusRange> save_ram_ranges(const BusWindow& window, uint32_t size);
void extract_save_ram(Bus& bus, const BusWindow& window, uint32_t size, uint8_t* out);
