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

// Whether two ROM ranges of length bytes hold the same data (bytes_alike) wherever the bus shows
// both.
bool rom_ranges_alike(Bus& bus, const MemoryMap& map, uint32_t a, uint32_t b, uint32_t length)
{
    return for_each_shown_run(map, a, length, [&](uint32_t at_a, uint32_t done, uint32_t run_a) {
        // Where b's runs break differently, a's run is compared piece by piece.
        return for_each_shown_run(map, b + done, run_a, [&](uint32_t at_b, uint32_t within, uint32_t run) {
            // The view outlives both fetches, so the first run stays valid while the second comes.
            const uint8_t* shown_a = bus_bytes(bus, at_a + within, run);
            return bytes_alike(shown_a, bus_bytes(bus, at_b, run), run);
        });
    });
}

// Whether the bus shows a ROM range as one value throughout (bytes_uniform).
bool rom_range_uniform(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    const uint8_t* first_sector = nullptr;
    uint32_t sector = 0;
    return for_each_shown_run(map, first, length, [&](uint32_t at, uint32_t, uint32_t run) {
        const uint8_t* shown = bus_bytes(bus, at, run);
        if (!first_sector) {
            first_sector = shown;
            sector = std::min(run, kComparedSector);
        }
        return bytes_uniform(shown, run) && bytes_alike(shown, first_sector, std::min(run, sector));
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
    if (rom_ranges_alike(bus, map, first, first + half, half) &&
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
// the stated size only samples are read.
bool upper_half_mirrors(Bus& bus, const MemoryMap& map, uint32_t length, uint32_t stated)
{
    for (uint32_t sample = 0; sample < kMirrorSamples; ++sample) {
        const uint32_t at = sample * (stated / kMirrorSamples);
        if (!rom_ranges_alike(bus, map, length / 2 + at, at, kComparedSector))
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
