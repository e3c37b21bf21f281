// The Sufami Turbo's mini-cartridges: what a slot of the adapter holds, from the mini-cartridge's
// own header, and where the adapter shows its RAM.
#pragma once

#include "bus.h"
#include "maps.h"

#include <cstdint>
#include <string>

// What a slot of a Sufami Turbo adapter holds (slot 0 is A, 1 is B), from the mini-cartridge's own
// header: present when the slot shows one ("BANDAI SFC-ADX" at its ROM offset 0), with its title
// and the sizes its header states (RAM 0: none).
struct MiniCartridge {
    bool present = false;
    std::string title;
    uint32_t rom_size = 0;
    uint32_t ram_size = 0;
};

MiniCartridge read_mini_cartridge(Bus& bus, int slot);

// Where the adapter shows a slot's RAM, in the order of a save file, and how much that window holds.
const BusWindow& slot_ram_window(int slot);
uint32_t slot_ram_capacity();
