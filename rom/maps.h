// The memory maps as one table of rows, each the bus windows that show a board's ROM and battery
// RAM and the chip parts it shows only once told, and the samples that weigh a map on the bus.
#pragma once

#include "bus.h"
#include "header.h"

#include <cstdint>
#include <span>

constexpr uint32_t kMaxRomSize = 0x800000;      // the most ROM any map below shows

// One rectangle of the bus that shows a run of ROM (or battery RAM): in each bank from bank_first
// to bank_last, span bytes from offset; bank_first shows memory offset `first` there and each
// further bank `stride` bytes further on.
struct BusWindow {
    uint8_t bank_first;
    uint8_t bank_last;
    uint16_t offset;
    uint32_t span;
    uint32_t first;
    uint32_t stride;
    bool mirror = false;   // shows offsets an earlier window already shows: evidence, never extracted
};

constexpr int kMaxRomWindows = 5;

// A memory map: a row of the table below.
// The mode of a map no map byte names: boards whose headers name another map's (LoROM's), told
// apart by what the bus shows.
constexpr uint8_t kNoMode = 0xFF;

// A byte a read writes into a chip's register (at a bus address in bank 00) before it reads a
// part of the cartridge that the chip shows only when told, with the register's value at power-on,
// which is written back once that part is read: a cartridge is never left as a game does not find it.
struct RegisterWrite {
    uint32_t address;
    uint8_t value;
    uint8_t power_on;
};

constexpr int kMaxRegisterWrites = 4;

// The writes that make a chip show one part, and what the chip then shows, in words for a user
// told that it was left so ("its battery RAM open to writes").
struct RegisterWrites {
    int count = 0;
    RegisterWrite writes[kMaxRegisterWrites] = {};
    const char* shows = "";
};

// A part of the ROM the board's chip shows only once told: the map's windows put it at address,
// in banks the board leaves to nothing else, so that the judgement reads the whole game as one
// bus; the board shows it at shown_at once its writes are made. A dump of the bus, taken without
// writes, never holds it.
struct ChipPart {
    uint32_t address;
    uint32_t length;
    uint32_t shown_at;
    RegisterWrites writes;
    bool save_ram = false;   // the battery RAM's window, shown only once enabled, whatever the ROM's size
};

constexpr int kMaxChipParts = 5;

struct MemoryMap {
    const char* name;
    uint8_t mode;              // the map byte's low nibble; the byte is 0x20 + mode, +0x10 for fast ROM
    uint32_t header_offset;    // the ROM offset the map shows at kHeaderAddress
    uint32_t rom_limit;        // the ROM offsets the windows reach (a power of two)
    int rom_window_count;
    BusWindow rom[kMaxRomWindows];   // those showing ROM offsets for the first time in ROM order
    BusWindow save_ram;
    uint8_t chip = kNoMode;    // the cartridge type's coprocessor nibble that names the map, if any
    // What the chip must be told before its battery RAM takes a write (reading it needs nothing):
    // no writes on boards whose RAM always takes them.
    RegisterWrites save_ram_unlock = {};
    // The ROM the board shows before any write; beyond it, the chip's parts, each with its writes.
    uint32_t power_on_reach = 0;
    int chip_part_count = 0;
    ChipPart chip_parts[kMaxChipParts] = {};
};

// The map whose chip parts a read of the cartridge with this header needs, with the writes that
// show them: its ROM, as stated, reaches beyond what the board shows at power-on, or its battery
// RAM shows only once enabled. nullptr for none.
const MemoryMap* chip_parts_needed(const RomHeader& header);

// The chip part of the map that holds bus address, -1 for none; with in *next the first address
// from address on where a part begins (kBusSize for none).
int chip_part_at(const MemoryMap& map, uint32_t address, uint32_t* next);


// Every memory map, one row each of rom/maps.cpp's table, and how many there are.
extern const std::span<const MemoryMap> memory_maps;
extern const int kMapCount;

// The map a header's map byte names (slow or fast), -1 for none.
int map_for_byte(uint8_t map_byte);

// The map a header names: the one its cartridge type's coprocessor has (Super FX, SA-1, S-DD1),
// else the one its map byte names; -1 for none.
int map_for_header(const RomHeader& header);

// The map of that name ("LoROM", "hirom", ...; any case), -1 for none.
int map_for_name(const char* name);

bool map_byte_fast(uint8_t map_byte);

// The bus address that shows ROM offset `offset` through the map's first window holding it, with
// in *run how many bytes follow it there; kBusSize where no window shows it, *run then counting
// the offsets up to the next one shown. Offsets from rom_limit on have a run of 0.
uint32_t rom_bus_address(const MemoryMap& map, uint32_t offset, uint32_t* run);

// The bus address where the map shows the header and vectors of kHeaderAddress again, as its
// ROM offset header_offset; kBusSize when it shows no such run there.
uint32_t header_copy_address(const MemoryMap& map);

// Whether the mirror windows show what the map says they mirror, judged from a sector at the
// start of a few banks spread over each window.
bool mirrors_agree(Bus& bus, const MemoryMap& map);

// Whether two places the map says show different ROM (offsets 0 and 0x8000) differ on the bus,
// judged from a sector of each; a sector of one byte throughout counts as differing. A board
// that repeats half a bank where the map puts other ROM fails it.
bool offsets_kept_apart(Bus& bus, const MemoryMap& map);
