// What reading a cartridge straight from the reader showed, as the report tells it.
#pragma once

#include "rom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The most ranges or addresses a read's record lists: however unsteady the contacts, the record
// and the report stay small, and say how many there were in all.
constexpr size_t kMostListed = 1000;

// What reading a cartridge straight from the reader showed: how much it served and how long it
// took, and where reads of the same byte disagreed, so that the report can say which contacts to
// clean. Empty lists when every read agreed. Dumps compared fill it too, each dump one read of
// every byte; a byte they leave unsettled has no value that comes more often than any other in
// three of them, or in half of them and two at the least.
struct ReadCheck {
    uint64_t bytes_served = 0;                      // every byte the reader served, re-reads too
    uint32_t milliseconds = 0;
    int reads = 1;                                  // independent reads every byte of the ROM had
    uint32_t unsteady_bytes = 0;                    // bytes whose reads disagreed
    std::vector<BusRange> unsteady_ranges;          // where they lie, adjacent ones merged (the first kMostListed)
    uint32_t unsteady_range_count = 0;              // how many such ranges in all
    std::vector<ConnectorLine> flipped_lines;       // data lines seen flipped in them, D0 first
    // Address lines named only on evidence: most unsteady bytes' odd reads show the byte at
    // their address with the line flipped; or every unsteady address holds the line at one
    // level, where chance would hardly make them all do so.
    std::vector<ConnectorLine> address_lines_wrong;
    std::vector<ConnectorLine> address_lines_high;
    std::vector<ConnectorLine> address_lines_low;
    std::vector<uint32_t> unsettled;                // bus addresses no value came three reads ahead of (the first kMostListed)
    uint32_t unsettled_bytes = 0;                   // how many such addresses in all
    uint32_t dumps = 0;                             // the reads were this many whole dump files
};
