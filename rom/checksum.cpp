// The ROM's checksum as the header states it: the sum of its bytes, a size that is not a power of
// two counted the way boards mirror it up to the next one.
#include "rom.h"
#include "shown_runs.h"

#include <bit>

namespace {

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

} // namespace

uint16_t rom_checksum(Bus& bus, const MemoryMap& map, uint32_t size)
{
    if (size == 0)
        return 0;
    return uint16_t(mirrored_sum(bus, map, 0, size, std::bit_ceil(size)));
}
