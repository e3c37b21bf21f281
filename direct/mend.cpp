// Mending unsteady reads: what was read once is read again and compared, and a byte whose reads
// differ is read until one value wins three of them, so that dirty contacts cost re-reads, not a
// wrong game.
#include "direct.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes that differ are read again a sector at a time: the least the drive reads.
constexpr uint32_t kSector = 512;
// Second reads go out in runs of up to a HiROM bank.
constexpr uint32_t kPiece = 0x10000;

uint32_t block_size(const Bus& bus)
{
    return uint32_t(kBusSize / bus.fetched.size());
}

// Reads a sector whose first two reads differ somewhere again until every byte in it settles, or
// kMostReads reads; the bus then shows each byte's vote, and the bytes whose reads differed are
// noted.
bool mend_sector(DirectRead& read, uint32_t address, const uint8_t* second)
{
    uint8_t reads[kMostReads][kSector];
    uint8_t* shown = read.bus.view.get() + address;
    std::memcpy(reads[0], shown, kSector);
    std::memcpy(reads[1], second, kSector);
    int count = 2;
    const auto vote = [&](uint32_t i) {
        uint8_t column[kMostReads];
        for (int r = 0; r < count; ++r)
            column[r] = reads[r][i];
        return majority(column, count);
    };
    const auto all_settled = [&] {
        for (uint32_t i = 0; i < kSector; ++i)
            if (!vote(i).settled)
                return false;
        return true;
    };
    while (count < kMostReads && !all_settled()) {
        if (!read_from_reader(&read.tally, address, reads[count], kSector))
            return false;
        ++count;
    }
    for (uint32_t i = 0; i < kSector; ++i) {
        const Vote result = vote(i);
        uint8_t flips = 0;
        for (int r = 0; r < count; ++r)
            flips |= uint8_t(reads[r][i] ^ result.value);
        shown[i] = result.value;
        if (flips == 0)
            continue;
        read.flipped |= flips;
        read.unsteady.push_back(address + i);
        if (!result.settled)
            read.unsettled.push_back(address + i);
    }
    return true;
}

// Reads a run of the bus a second time and mends the sectors where the two reads differ.
bool mend_run(DirectRead& read, uint32_t address, uint32_t length)
{
    std::vector<uint8_t> second(std::min(kPiece, length));
    for (uint32_t done = 0; done < length; done += kPiece) {
        const uint32_t part = std::min(kPiece, length - done);
        if (!read_from_reader(&read.tally, address + done, second.data(), part))
            return false;
        const uint8_t* first = read.bus.view.get() + address + done;
        for (uint32_t at = 0; at < part; at += kSector)
            if (std::memcmp(first + at, second.data() + at, kSector) != 0 &&
                !mend_sector(read, address + done + at, second.data() + at))
                return false;
    }
    return true;
}

} // namespace

Vote majority(const uint8_t* reads, int count)
{
    int votes[256] = {};
    int top = 0;
    uint8_t most = reads[0];
    bool agree = true;
    for (int r = 0; r < count; ++r) {
        agree = agree && reads[r] == reads[0];
        const int now = ++votes[reads[r]];
        if (now == kVotesToSettle)
            return {reads[r], true};
        if (now > top) {
            top = now;
            most = reads[r];
        }
    }
    return {most, agree};
}

bool mend_fetched(DirectRead& read, uint32_t first, uint32_t end, const char* what)
{
    Bus& bus = read.bus;
    if (bus.fetched.empty())
        return false;
    const uint32_t block = block_size(bus);
    const uint32_t first_block = first / block;
    const uint32_t end_block = (end + block - 1) / block;
    if (read.read_twice.empty())
        read.read_twice.assign(bus.fetched.size(), false);
    const auto pending = [&](uint32_t b) { return bus.fetched[b] && !read.read_twice[b]; };
    uint64_t planned = 0;
    for (uint32_t b = first_block; b < end_block; ++b)
        planned += pending(b) ? block : 0;
    if (planned == 0)
        return false;
    progress_step(read.progress, what, planned);
    for (uint32_t b = first_block; b < end_block;) {
        if (!pending(b)) {
            ++b;
            continue;
        }
        uint32_t run_end = b;
        while (run_end < end_block && pending(run_end))
            read.read_twice[run_end++] = true;
        if (!mend_run(read, b * block, (run_end - b) * block)) {
            bus.failed = true;
            return true;
        }
        b = run_end;
    }
    return true;
}
