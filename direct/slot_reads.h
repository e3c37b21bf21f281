// Cartridges in the cartridge's own slots as a run takes them: each sized, and its bytes read
// again and mended, or voted from dump files.
#pragma once

#include "rom.h"
#include "mend.h"

#include <cstdint>
#include <vector>

// A slot's cartridge as a run took it: how large (0: the slot is empty), and how its bytes were
// read: the independent reads each had (dump files, or reads from the reader), those whose reads
// differed and were mended by votes, and those no value settled.
struct SlotTaken {
    CartridgeSlot slot;
    SlotSize size;
    int reads = 1;
    uint32_t mended = 0;
    uint32_t unsettled = 0;
    bool from_dumps = false;
};

// The cartridge's slots (cartridge_slots), each sized, with what proves its bytes: read straight
// from the reader (dumps 0: bus is read.bus, and each slot's ROM is read again and mended there as
// the game's is, a failed read marking it failed), or voted from that many dump files into bus
// (read the record of their vote).
std::vector<SlotTaken> take_slots(DirectRead& read, Bus& bus, const DumpAnalysis& analysis, int dumps);
