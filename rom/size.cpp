// The ROM as a map shows it: its real size from where the bus repeats, its checksum, and its
// extraction in file order. All of it walks the map's runs in place; nothing is copied but the
// extracted ROM.
#include "rom.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Smaller than any ROM chip: below this a region is taken whole.
constexpr uint32_t kSmallestRom = 0x8000;
// Beyond the stated size, the sectors compared at each doubling to see whether the bus mirrors.
constexpr uint32_t kMirrorSamples = 4;
constexpr uint32_t kSampleSize = 512;
// A sample that differs from what it would mirror in no more bytes than this still mirrors it:
// unsteady contacts flip a byte here and there, while other ROM differs in nearly every byte.
constexpr uint32_t kSampleFlipsAllowed = kSampleSize / 32;

// How many bytes of two ROM ranges of length bytes differ wherever the bus shows both, counted
// until more than `enough` do: past that nothing more is read.
uint32_t rom_ranges_differing(Bus& bus, const MemoryMap& map, uint32_t a, uint32_t b,
                              uint32_t length, uint32_t enough)
{
    uint32_t differing = 0;
    while (length > 0 && differing <= enough) {
        uint32_t run_a, run_b;
        const uint32_t at_a = rom_bus_address(map, a, &run_a);
        const uint32_t at_b = rom_bus_address(map, b, &run_b);
        const uint32_t run = std::min({run_a, run_b, length});
        if (run == 0)
            break;
        if (at_a != kBusSize && at_b != kBusSize) {
            // The view outlives both fetches, so the first run stays valid while the second comes.
            const uint8_t* shown_a = bus_bytes(bus, at_a, run);
            const uint8_t* shown_b = bus_bytes(bus, at_b, run);
            for (uint32_t i = 0; i < run && differing <= enough; ++i)
                differing += shown_a[i] != shown_b[i];
        }
        a += run;
        b += run;
        length -= run;
    }
    return differing;
}

// Whether two ROM ranges of length bytes hold the same bytes wherever the bus shows both.
bool rom_ranges_equal(Bus& bus, const MemoryMap& map, uint32_t a, uint32_t b, uint32_t length)
{
    return rom_ranges_differing(bus, map, a, b, length, 0) == 0;
}

// Visits each run of a ROM range that the bus shows, in ROM order: visit(bus address, offset
// into the range, run length), which returns false to stop. Returns whether none stopped it.
template <typename Visit>
bool for_each_shown_run(const MemoryMap& map, uint32_t first, uint32_t length, Visit visit)
{
    for (uint32_t done = 0; done < length;) {
        uint32_t run;
        const uint32_t at = rom_bus_address(map, first + done, &run);
        run = std::min(run, length - done);
        if (run == 0)
            break;
        if (at != kBusSize && !visit(at, done, run))
            return false;
        done += run;
    }
    return true;
}

// Whether every byte the bus shows of a ROM range is one and the same.
bool rom_range_uniform(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    int value = -1;
    return for_each_shown_run(map, first, length, [&](uint32_t at, uint32_t, uint32_t run) {
        const uint8_t* shown = bus_bytes(bus, at, run);
        if (value < 0)
            value = shown[0];
        return std::all_of(shown, shown + run, [value](uint8_t byte) { return byte == value; });
    });
}

uint32_t rom_range_sum(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    uint32_t sum = 0;
    for_each_shown_run(map, first, length, [&](uint32_t at, uint32_t, uint32_t run) {
        const uint8_t* shown = bus_bytes(bus, at, run);
        for (uint32_t i = 0; i < run; ++i)
            sum += shown[i];
        return true;
    });
    return sum;
}

// The real size of the ROM data a region of `length` bytes (a power of two) from `first` holds:
// a mirrored half repeats the first; otherwise the first half is data and the second holds the
// rest, mirrored within it the same way.
uint32_t region_real_size(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    if (length <= kSmallestRom)
        return length;
    const uint32_t half = length / 2;
    if (rom_ranges_equal(bus, map, first, first + half, half) &&
        !rom_range_uniform(bus, map, first, half))
        return region_real_size(bus, map, first, half);
    return half + region_real_size(bus, map, first + half, half);
}

// The sum of `size` bytes from `first` repeated the way boards mirror them up to `length` bytes
// (a power of two).
uint32_t mirrored_sum(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t size,
                      uint32_t length)
{
    if (size >= length)
        return rom_range_sum(bus, map, first, length);
    const uint32_t half = length / 2;
    if (size <= half)
        return 2 * mirrored_sum(bus, map, first, size, half);
    return rom_range_sum(bus, map, first, half) + mirrored_sum(bus, map, first + half, size - half, half);
}

// Whether the upper half of the first `length` ROM bytes repeats the lower, judged from sectors
// spread over its first `stated` bytes against the stated ROM's own, which is read anyway: beyond
// the stated size only samples are read, and a byte flipped in one does not make it new ROM.
bool upper_half_mirrors(Bus& bus, const MemoryMap& map, uint32_t length, uint32_t stated)
{
    for (uint32_t sample = 0; sample < kMirrorSamples; ++sample) {
        const uint32_t at = sample * (stated / kMirrorSamples);
        if (rom_ranges_differing(bus, map, length / 2 + at, at, kSampleSize, kSampleFlipsAllowed) >
            kSampleFlipsAllowed)
            return false;
    }
    return true;
}

} // namespace

uint32_t real_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated)
{
    const uint32_t start = stated >= kSmallestRom ? std::min(std::bit_floor(stated), map.rom_limit)
                                                  : map.rom_limit;
    // Blank ROM mirrors anything: only the whole walk can tell its size.
    if (start < map.rom_limit && rom_range_uniform(bus, map, 0, start))
        return region_real_size(bus, map, 0, map.rom_limit);
    for (uint32_t length = map.rom_limit; length > start; length /= 2)
        if (!upper_half_mirrors(bus, map, length, start))
            return length / 2 + region_real_size(bus, map, length / 2, length / 2);
    return region_real_size(bus, map, 0, start);
}

uint16_t rom_checksum(Bus& bus, const MemoryMap& map, uint32_t size)
{
    if (size == 0)
        return 0;
    return uint16_t(mirrored_sum(bus, map, 0, size, std::bit_ceil(size)));
}

bool rom_shown(const MemoryMap& map, uint32_t size)
{
    if (size > map.rom_limit)
        return false;
    for (uint32_t offset = 0; offset < size;) {
        uint32_t run;
        if (rom_bus_address(map, offset, &run) == kBusSize)
            return false;
        offset += run;
    }
    return true;
}

void extract_rom(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out)
{
    for_each_shown_run(map, 0, size, [&](uint32_t at, uint32_t offset, uint32_t run) {
        std::memcpy(out + offset, bus_bytes(bus, at, run), run);
        return true;
    });
}
