// The reader as a bus source: the bus fetched from the reader where the judgement looks, with
// what it served, the levels its data lines showed, and the chip parts its reads reach.
#pragma once

#include "rom.h"
#include "chip.h"
#include "progress.h"

#include <cstddef>
#include <cstdint>

// The levels each data line showed over bytes read: a line that never changed level in enough
// bytes of all sorts is a stuck contact.
struct DataLevels {
    uint8_t all_high = 0xFF;   // AND of every byte: lines high in all of them
    uint8_t any_high = 0;      // OR of every byte: lines high in any of them
    uint64_t bytes = 0;
};

void note_levels(DataLevels& levels, const uint8_t* bytes, size_t length);

// What the reader has served in a run, the levels its data lines showed, and the progress line
// that shows it (either may be left out).
struct ReaderTally {
    uint64_t bytes_served = 0;
    DataLevels levels;
    Progress* progress = nullptr;
    // The map whose chip parts the reads reach (chip_parts_needed's), nullptr for none: a read of
    // a part's addresses first tells the chip to show it (interrupts held from the first write
    // until chip_parts_done), any other first puts the chip back as at power-on.
    const MemoryMap* chip_map = nullptr;
    ChipWrites chip;
    int showing = -1;          // the part the chip shows, -1 for none
    bool held = false;         // interrupts are held, from the first write on
    bool held_by_caller = false;   // the caller holds them already: the reads go on to the end
    bool interrupted = false;  // an interrupt came while the chip was told: the reads stopped
};

// Ends the reads of the chip parts: every register written goes back to its power-on value and
// interrupts are let through again. Returns whether the reader took every write back; when not,
// tally.chip keeps what was left (chip_left_words tells it).
bool chip_parts_done(ReaderTally& tally);

// The cartridge's bus as the reader in drive_root shows it, fetched only where the judgement
// looks; tally (may be nullptr) counts what the reader serves.
Bus reader_bus(ReaderTally* tally);

// Reads length bytes of the bus from address into out, in reads that stay within a half and the
// read buffer, selecting a half only when it changes. Returns whether every read came back whole.
bool read_from_reader(ReaderTally* tally, uint32_t address, uint8_t* out, uint32_t length);
