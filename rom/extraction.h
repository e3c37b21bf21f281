// The ROM through a memory map: its real size as the bus shows it, its checksum and its
// extraction into file order.
#pragma once

#include "bus.h"
#include "maps.h"

#include <cstdint>

// The ROM's real size as the bus shows it through the map: where the data starts to repeat the
// way boards mirror a smaller ROM (a power-of-two part, the rest repeated to fill the part's size
// again). A half of one repeated byte counts as data, never as a mirror. The search starts from
// the size the header states (0 for none: from the map's limit); beyond it the bus is only sampled
// for whether it mirrors, and read on only where it does not.
// Where the ROM stops answering, that search's size is cut short: an undecoded range, chip
// registers, the open bus (each byte its address's high byte, or one value throughout) and erased
// flash are no ROM, however well their sums happen to suit the checksum.
uint32_t real_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated);

// What ended the ROM where the size search found its end.
enum class RomEnd {
    Mirror,    // the bus repeats the ROM from there on, as a board mirrors a smaller ROM
    Limit,     // the map shows no more
    OpenBus,   // the bus from there on reads its address's high byte: nothing answers
    Blank,     // the bus from there on reads one value in each sector: an open bus pulled high or
               // low, erased flash, or registers that hold still
};

// The real size with what ended it, and the doubt one-valued bytes within the stated size leave:
// the game's own padding, or no ROM at all. size takes them for padding, unpadded for no ROM;
// unpadded is 0 when nothing is in doubt, and only the checksum (or a known-good dump) can choose.
struct RomSizeFinding {
    uint32_t size;
    uint32_t unpadded;
    RomEnd ended_by;
    uint32_t answered;            // the ROM offsets below this answer; silent from there on
    RomEnd unpadded_ended_by;     // the same, should the one-valued bytes be no ROM
    uint32_t unpadded_answered;
};

RomSizeFinding find_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated);

// The checksum of size bytes of ROM: the sum of its bytes; a size that is not a power of two
// counts as its largest power-of-two part plus the rest repeated up to the next power of two.
uint16_t rom_checksum(Bus& bus, const MemoryMap& map, uint32_t size);

// The same checksum of a ROM held in file order (a game file's bytes).
uint16_t rom_checksum(const uint8_t* rom, uint32_t size);

// Whether the map's windows show every ROM offset below size.
bool rom_shown(const MemoryMap& map, uint32_t size);

// Copies size bytes of ROM in file order into out; requires rom_shown.
void extract_rom(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out);
