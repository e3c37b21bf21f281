// Several dumps of one cartridge: dump files read into one bus image, voted where they differ.
#pragma once

#include "mend.h"
#include "read_check.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The most dumps of one cartridge a run compares.
constexpr int kMostDumps = 7;

// Votes length bytes from bus address on of count whole dumps (dumps[d] the d-th dump's bytes,
// count at most kMostDumps) into out (which may be dumps[0]): where they differ, the most
// frequent value (the earlier dump's on a tie), settled when no other comes as often and it comes
// kVotesToSettle times or in half of the dumps, two at the least; noted in record as a direct
// read notes its unsteady and unsettled bytes and the data lines flipped. False once the dumps
// differ in so many bytes that they are noise: then stop.
bool vote_dumps(DirectRead& record, const uint8_t* const* dumps, int count, uint32_t address, uint32_t length,
                uint8_t* out);

// What count dumps voted into record showed, for the report: every byte read at least twice.
ReadCheck dumps_check(const DirectRead& record, int count);

// Memory for a dump or a ROM, in large pages where the system has them: faulting 24 MiB in 4 KiB
// at a time costs more than reading the dump (many times more on a virtual machine). Empty when
// there is not enough; given back when it goes.
struct LargeBufferFree {
    void operator()(uint8_t* buffer) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferFree>;

LargeBuffer large_buffer(size_t size);

enum class DumpsLoaded { Whole, NotADump, Noise };

// How reading dump files ended, and which dump it names.
struct DumpsLoad {
    DumpsLoaded result = DumpsLoaded::Whole;
    const char* dump = nullptr;   // NotADump: the dump
    std::string problem;          // NotADump: why it is none
};

// Reads the dump files at paths (one, or up to kMostDumps of one cartridge) into bus_image
// (kBusSize bytes), a chunk at a time, several voted into it as vote_dumps votes them, noting in
// record where they differ. Refused before anything is read: one that is not a whole dump by its
// kind and size; Noise when vote_dumps stops. One file named twice is the caller's to refuse
// (check_file_set), with the run's other files. A dump is the user's own input: a link to it is
// followed.
DumpsLoad load_dumps(const std::vector<const char*>& paths, uint8_t* bus_image, DirectRead& record);
