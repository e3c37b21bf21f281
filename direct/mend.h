// Mending unsteady reads: sectors read again and compared, and bytes whose reads disagree read
// until a vote settles them; the record of a cartridge read straight from the reader.
#pragma once

#include "rom.h"
#include "progress.h"
#include "reader_bus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The rule for a byte whose reads disagree: read again until one value comes this many times more
// than any other, at most this many reads. A read that strays once and one that strays twice alike
// still settle within the reads allowed; more strays end unsettled rather than guessed.
constexpr int kVotesToSettle = 3;
constexpr int kMostReads = 11;

// What a byte's reads, in the order they came, say it holds.
struct Vote {
    uint8_t value;   // the most frequent value (the first to get there)
    bool settled;    // every read agreed, or value came kVotesToSettle times more than any other
};

Vote majority(const uint8_t* reads, int count);

// The vote on byte i of rows (row r the r-th read of a range, size bytes each) from row first up
// to row count - 1.
Vote rows_vote(const uint8_t* rows, uint32_t size, uint32_t i, int first, int count);

// Reads a range again, a row at a time into rows (room for kMostReads rows of size bytes, *count
// of them read so far) through read_row, until the vote on each of bytes from its first row
// (first(i)) on has settled with two reads at the least, or kMostReads rows are read: the one
// read-until-settled loop of a mended sector and of a flash cartridge read back. Each round looks
// at every one of bytes again, lest a later read unsettle one. The progress line counts it among
// the unsteady sectors read again. Returns false when a read failed.
bool read_until_settled(uint8_t* rows, uint32_t size, int* count, const std::vector<uint32_t>& bytes,
                        const std::function<int(uint32_t i)>& first,
                        const std::function<bool(uint8_t* row)>& read_row, Progress& progress);

// A read of an unsteady byte that lost its vote: its value, which may be another address's byte.
struct OddRead {
    uint32_t address;
    uint8_t value;
};

// A set of bus addresses, a bit for each, memory taken only once the first is added: however
// many bytes read unsteadily, the record of them stays at 2 MiB.
struct AddressSet {
    std::vector<uint64_t> bits;
    uint32_t count = 0;
};

void address_set_add(AddressSet& set, uint32_t address);

// The addresses of the set as runs of adjacent ones, lowest first: the first `most` of them,
// with the number of runs in all in *total.
std::vector<BusRange> address_runs(const AddressSet& set, size_t most, uint32_t* total);

// A cartridge being read straight from the reader: its bus, how often each sector of it was
// read, and the bytes whose reads disagreed.
struct DirectRead {
    ReaderTally tally;
    Progress progress;
    Bus bus;
    uint32_t sector_size = 0;          // the least the drive reads (at most a block of the bus)
    std::vector<uint8_t> sector_reads; // by sector: reads so far, 0 for none beyond the fetch
    AddressSet unsteady;
    AddressSet unsettled;
    uint64_t compared = 0;             // bytes read again and compared
    uint64_t differing = 0;            // of those, the ones that came back different
    bool noise = false;                // most bytes read again came back different
    std::vector<OddRead> odd_reads;    // the first kOddReadsKept, in the order they were found
    uint8_t flipped = 0;               // data lines seen flipped, bit n for Dn
    int rom_reads = 1;                 // the reads every byte of the ROM taken has had
    bool vouched = false;              // the first read was vouched for, and not read again
    uint32_t milliseconds = 0;         // the whole read took
};

// Reads again every sector within [first, end) the bus has fetched and read `reads` - 1 times
// (pass 2 reads a second time, pass 3 a third), and mends each whose new read differs from what the bus shows: its bytes are read until
// every one whose reads disagree has a value kVotesToSettle reads ahead of the rest, or kMostReads reads
// in all; the bus then shows each such byte's vote. Returns whether any sector was read again.
// A failed read marks the bus failed; reads that are mostly different set noise and stop.
// The progress line calls the step `what`.
bool read_again(DirectRead& read, uint32_t first, uint32_t end, int reads, const char* what);

// Reads a battery RAM of size bytes through its window (save_ram_window's), then again, mending the bytes
// whose reads differ; and a third time, every read voting, when third_read is set or any byte read
// so far was unsteady: two reads that agree may still share a wrong byte, and a save is precious.
void read_save_ram(DirectRead& read, const BusWindow& window, uint32_t size, bool third_read);
