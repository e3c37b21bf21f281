// Cartridges in the cartridge's own slots (a Sufami Turbo adapter's, a BS-X memory pack): where
// the bus shows each, how large it is, and its extraction.
#pragma once

#include "bus.h"
#include "header.h"
#include "maps.h"
#include "verdict.h"

#include <cstdint>
#include <string>
#include <vector>

// A slot of the cartridge that holds a cartridge of its own, as the bus shows it without any
// write: a Sufami Turbo adapter's slot A or B (a mini-cartridge), a BS-X cartridge's memory pack.
struct CartridgeSlot {
    const char* name;       // "slot A", "memory pack", for the report
    const char* suffix;     // what the game file's name, its extension left off, takes: "-slot-a.st"
    BusWindow window;       // where the bus shows the slot's ROM, in the ROM's order
    bool mini_cartridge;    // a Sufami Turbo mini-cartridge, whose own header states its size
};

// The slots of the cartridge the analysis took: a Sufami Turbo adapter's two (its ROM opens with
// the adapter's id and title), a BS-X cartridge's pack slot (the BS-X LoROM map, or a HiROM game
// the header states at 2 MiB at the most whose banks E0-FF show no mirror of it). None for any
// other.
std::vector<CartridgeSlot> cartridge_slots(Bus& bus, const DumpAnalysis& analysis);

// The map (a row of the table) the cartridge's own ROM is sized and summed through: on a board
// whose slots show other cartridges beside its own ROM, the row with its reach cut to the board's
// own ROM; the row itself on any other.
MemoryMap map_of_own_rom(Bus& bus, const RomHeader& header, int map);

// How large the cartridge in a slot is, and what told: 0 for an empty slot (the open bus, or one
// value throughout, where its ROM would begin).
struct SlotSize {
    uint32_t size;
    std::string how;   // "its header states 1 MiB", "the data repeats from 512 KiB on"
};

// A mini-cartridge's header is taken where it names itself as one and states a size the slot
// shows without repeating; otherwise, and for a pack, the size is where the data starts to
// repeat, or to read the open bus or one value.
SlotSize find_slot_size(Bus& bus, const CartridgeSlot& slot);

// Where the bus shows size bytes of the slot's ROM, in its order.
std::vector<BusRange> slot_ranges(const CartridgeSlot& slot, uint32_t size);

// Copies size bytes of the slot's ROM in its order into out.
void extract_slot(Bus& bus, const CartridgeSlot& slot, uint32_t size, uint8_t* out);
