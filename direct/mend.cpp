// Mending unsteady reads: what was read is read again and compared, and a byte whose reads
// differ is read until one value comes three times more than any other, so that dirty contacts
// cost re-reads, not a wrong game; reads that are mostly different are noise, and stop the read.
#include "mend.h"

#include "rom.h"
#include "connector.h"
#include "progress.h"
#include "reader_bus.h"

#include "volume.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Reads again go out in runs of up to a HiROM bank.
constexpr uint32_t kPiece = 0x10000;

// The least read again before its differing bytes can be called noise: enough that a few
// flipped bytes in a small read cannot make most of it.
constexpr uint64_t kNoiseSample = 0x10000;

// The bus's blocks are 4 KiB: a sector larger than that is counted as blocks.
constexpr uint32_t kMostSector = 0x1000;

int reads_of(const DirectRead& read, uint32_t sector)
{
    return std::max<int>(1, read.sector_reads[sector]);
}

// Mends a sector (size bytes at address) whose latest of `count` reads, `latest`, differs from
// what the bus shows, which every earlier read agreed with: reads it again until every byte whose
// reads disagree has settled, or kMostReads reads; the bus then shows each such byte's vote, and
// they are noted.
bool mend_sector(DirectRead& read, uint32_t address, uint32_t size, const uint8_t* latest, int count)
{
    std::vector<uint8_t> reads(size_t(kMostReads) * size);
    uint8_t* shown = read.bus.view.get() + address;
    for (int r = 0; r + 1 < count; ++r)
        std::memcpy(&reads[size_t(r) * size], shown, size);
    std::memcpy(&reads[size_t(count - 1) * size], latest, size);
    std::vector<uint32_t> every_byte(size);
    std::iota(every_byte.begin(), every_byte.end(), 0u);
    const auto from_the_first = [](uint32_t) { return 0; };
    const auto read_row = [&](uint8_t* row) { return read_from_reader(&read.tally, address, row, size); };
    if (!read_until_settled(reads.data(), size, &count, every_byte, from_the_first, read_row, read.progress))
        return false;
    const auto vote = [&](uint32_t i) { return rows_vote(reads.data(), size, i, 0, count); };
    for (uint32_t i = 0; i < size; ++i) {
        bool agree = true;
        for (int r = 1; r < count; ++r)
            agree = agree && reads[size_t(r) * size + i] == reads[i];
        if (agree)
            continue;
        const Vote result = vote(i);
        for (int r = 0; r < count; ++r) {
            const uint8_t value = reads[size_t(r) * size + i];
            read.flipped |= uint8_t(value ^ result.value);
            if (value != result.value)
                note_odd_read(read, address + i, value);
        }
        shown[i] = result.value;
        address_set_add(read.unsteady, address + i);
        if (!result.settled)
            address_set_add(read.unsettled, address + i);
    }
    read.sector_reads[address / read.sector_size] = uint8_t(count);
    return true;
}

// Reads a run of sectors (each read count - 1 times so far) once more and mends those where the
// new read differs; notes noise instead when most bytes read again so far came back different.
bool mend_run(DirectRead& read, uint32_t address, uint32_t length, int count)
{
    std::vector<uint8_t> latest(length);
    if (!read_from_reader(&read.tally, address, latest.data(), length))
        return false;
    const uint8_t* shown = read.bus.view.get() + address;
    uint64_t differing = 0;
    for (uint32_t i = 0; i < length; ++i)
        differing += shown[i] != latest[i];
    read.compared += length;
    read.differing += differing;
    if (read.compared >= kNoiseSample && read.differing * 2 > read.compared) {
        read.noise = true;
        return true;
    }
    for (uint32_t at = 0; at < length; at += read.sector_size) {
        if (std::memcmp(shown + at, latest.data() + at, read.sector_size) == 0)
            read.sector_reads[(address + at) / read.sector_size] = uint8_t(count);
        else if (!mend_sector(read, address + at, read.sector_size, latest.data() + at, count))
            return false;
    }
    return true;
}

} // namespace

Vote majority(const uint8_t* reads, int count)
{
    // A value settles by the reads it has more than any other, not by the reads it has: a
    // contact dirty enough to flip the same bit three times in a handful of reads would otherwise
    // outvote the true value read twice. Each read that differs from a value is as much against
    // it as a read of it is for it.
    int votes[256] = {};
    int top = 0;
    int second = 0;   // the votes of the most frequent value but `most`
    uint8_t most = reads[0];
    bool agree = true;
    for (int r = 0; r < count; ++r) {
        agree = agree && reads[r] == reads[0];
        const int now = ++votes[reads[r]];
        if (reads[r] == most) {
            top = now;
        } else if (now > top) {
            second = top;
            top = now;
            most = reads[r];
        } else {
            second = std::max(second, now);
        }
    }
    return {most, agree || top - second >= kVotesToSettle};
}

Vote rows_vote(const uint8_t* rows, uint32_t size, uint32_t i, int first, int count)
{
    uint8_t column[kMostReads];
    for (int r = first; r < count; ++r)
        column[r - first] = rows[size_t(r) * size + i];
    return majority(column, count - first);
}

bool read_until_settled(uint8_t* rows, uint32_t size, int* count, const std::vector<uint32_t>& bytes,
                        const std::function<int(uint32_t i)>& first,
                        const std::function<bool(uint8_t* row)>& read_row, Progress& progress)
{
    const auto settled = [&](uint32_t i) {
        const int from = first(i);
        return *count - from >= 2 && rows_vote(rows, size, i, from, *count).settled;
    };
    progress_mending(progress, true);
    bool read = true;
    while (read && *count < kMostReads && !std::all_of(bytes.begin(), bytes.end(), settled)) {
        read = read_row(rows + size_t(*count) * size);
        *count += read ? 1 : 0;
    }
    progress_mending(progress, false);
    return read;
}

void address_set_add(AddressSet& set, uint32_t address)
{
    if (set.bits.empty())
        set.bits.assign(kBusSize / 64, 0);
    uint64_t& word = set.bits[address / 64];
    const uint64_t bit = uint64_t(1) << (address % 64);
    set.count += (word & bit) == 0;
    word |= bit;
}

std::vector<BusRange> address_runs(const AddressSet& set, size_t most, uint32_t* total)
{
    std::vector<BusRange> runs;
    *total = 0;
    bool open = false;
    bool kept = false;   // the open run is among the first `most`
    for (size_t w = 0; w < set.bits.size(); ++w) {
        if (set.bits[w] == 0 && !open)
            continue;
        for (uint32_t b = 0; b < 64; ++b) {
            const bool in = set.bits[w] >> b & 1;
            if (in && !open) {
                ++*total;
                kept = runs.size() < most;
                if (kept)
                    runs.push_back({uint32_t(w * 64 + b), 0});
            }
            if (in && kept)
                ++runs.back().length;
            open = in;
        }
    }
    return runs;
}

bool read_again(DirectRead& read, uint32_t first, uint32_t end, int reads, const char* what)
{
    Bus& bus = read.bus;
    if (bus.fetched.empty() || read.noise || bus_failed(bus))
        return false;
    if (read.sector_size == 0)
        read.sector_size = std::min(reader_read_alignment(), kMostSector);
    if (read.sector_reads.empty())
        read.sector_reads.assign(kBusSize / read.sector_size, 0);
    const uint32_t size = read.sector_size;
    const uint32_t first_sector = first / size;
    const uint32_t end_sector = (end + size - 1) / size;
    const auto due = [&](uint32_t sector) {
        return reads_of(read, sector) == reads - 1 && bus_holds(bus, sector * size, size);
    };
    uint64_t planned = 0;
    for (uint32_t sector = first_sector; sector < end_sector; ++sector)
        planned += due(sector) ? size : 0;
    if (planned == 0)
        return false;
    progress_step(read.progress, what, planned);
    for (uint32_t sector = first_sector; sector < end_sector;) {
        if (!due(sector)) {
            ++sector;
            continue;
        }
        uint32_t run_end = sector + 1;
        while (run_end < end_sector && (run_end - sector) * size < kPiece && due(run_end))
            ++run_end;
        if (!mend_run(read, sector * size, (run_end - sector) * size, reads)) {
            bus.failed = true;
            return true;
        }
        if (read.noise)
            return true;
        sector = run_end;
    }
    return true;
}
