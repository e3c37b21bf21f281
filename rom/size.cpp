// The ROM's real size as a map shows it: where the bus repeats the way boards mirror a smaller
// ROM. It walks the map's runs in place and copies nothing.
#include "rom.h"
#include "shown_runs.h"

#include <algorithm>
#include <bit>

namespace {

// Smaller than any ROM chip: below this a region is taken whole.
constexpr uint32_t kSmallestRom = 0x8000;
// Beyond the stated size, the sectors compared at each doubling to see whether the bus mirrors.
constexpr uint32_t kMirrorSamples = 4;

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
