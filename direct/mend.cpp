// Mending unsteady reads: what was read once is read again and compared, and a byte whose reads
// differ is read until one value wins three of them, so that dirty contacts cost re-reads, not a
// wrong game.
#include "direct.h"

#include "volume.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Second reads go out in runs of up to a HiROM bank.
constexpr uint32_t kPiece = 0x10000;

uint32_t block_size(const Bus& bus)
{
    return uint32_t(kBusSize / bus.fetched.size());
}

// Reads a sector (size bytes, the least the drive reads) whose first two reads differ somewhere
// again until every byte whose two reads differ has a value that won kVotesToSettle reads, or
// kMostReads reads; the bus then shows each such byte's vote, and they are noted. The bytes
// whose two reads agreed keep that value: a flip in a later read of them is not theirs.
bool mend_sector(DirectRead& read, uint32_t address, uint32_t size, const uint8_t* second)
{
    std::vector<uint8_t> reads(size_t(kMostReads) * size);
    uint8_t* shown = read.bus.view.get() + address;
    std::memcpy(&reads[0], shown, size);
    std::memcpy(&reads[size], second, size);
    std::vector<uint32_t> differing;
    for (uint32_t i = 0; i < size; ++i)
        if (shown[i] != second[i])
            differing.push_back(i);
    int count = 2;
    const auto vote = [&](uint32_t i) {
        uint8_t column[kMostReads];
        for (int r = 0; r < count; ++r)
            column[r] = reads[size_t(r) * size + i];
        return majority(column, count);
    };
    const auto all_settled = [&] {
        return std::all_of(differing.begin(), differing.end(),
                           [&](uint32_t i) { return vote(i).settled; });
    };
    while (count < kMostReads && !all_settled()) {
        if (!read_from_reader(&read.tally, address, &reads[size_t(count) * size], size))
            return false;
        ++count;
    }
    for (const uint32_t i : differing) {
        const Vote result = vote(i);
        for (int r = 0; r < count; ++r) {
            const uint8_t value = reads[size_t(r) * size + i];
            read.flipped |= uint8_t(value ^ result.value);
            if (value != result.value)
                note_odd_read(read, address + i, value);
        }
        shown[i] = result.value;
        read.unsteady.push_back(address + i);
        if (!result.settled)
            read.unsettled.push_back(address + i);
    }
    return true;
}

// Reads a run of the bus a second time and mends the sectors where the two reads differ.
bool mend_run(DirectRead& read, uint32_t address, uint32_t length)
{
    const uint32_t sector = reader_read_alignment();
    std::vector<uint8_t> second(std::min(kPiece, length));
    for (uint32_t done = 0; done < length; done += kPiece) {
        const uint32_t part = std::min(kPiece, length - done);
        if (!read_from_reader(&read.tally, address + done, second.data(), part))
            return false;
        const uint8_t* first = read.bus.view.get() + address + done;
        for (uint32_t at = 0; at < part; at += sector)
            if (std::memcmp(first + at, second.data() + at, sector) != 0 &&
                !mend_sector(read, address + done + at, sector, second.data() + at))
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
