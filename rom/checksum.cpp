// The ROM's checksum as the header states it: the sum of its bytes, a size that is not a power of
// two counted the way boards mirror it up to the next one.
#include "extraction.h"

#include "bus.h"
#include "maps.h"
#include "shown_runs.h"

#include <bit>

namespace {

// The sum of `size` bytes from `first` repeated the way boards mirror them up to `length` bytes
// (a power of two); range_sum(first, length) sums the ROM's bytes there.
template <typename RangeSum>
uint32_t mirrored_sum(const RangeSum& range_sum, uint32_t first, uint32_t size, uint32_t length)
{
    if (size >= length)
        return range_sum(first, length);
    const uint32_t half = length / 2;
    if (size <= half)
        return 2 * mirrored_sum(range_sum, first, size, half);
    return range_sum(first, half) + mirrored_sum(range_sum, first + half, size - half, half);
}

} // namespace

uint16_t rom_checksum(Bus& bus, const MemoryMap& map, uint32_t size)
{
    if (size == 0)
        return 0;
    const auto range_sum = [&](uint32_t first, uint32_t length) {
        uint32_t sum = 0;
        for_each_shown_run(map, first, length, [&](uint32_t at, uint32_t, uint32_t run) {
            const uint8_t* shown = bus_bytes(bus, at, run);
            for (uint32_t i = 0; i < run; ++i)
                sum += shown[i];
            return true;
        });
        return sum;
    };
    return uint16_t(mirrored_sum(range_sum, 0, size, std::bit_ceil(size)));
}

uint16_t rom_checksum(const uint8_t* rom, uint32_t size)
{
    if (size == 0)
        return 0;
    const auto range_sum = [rom](uint32_t first, uint32_t length) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum += rom[first + i];
        return sum;
    };
    return uint16_t(mirrored_sum(range_sum, 0, size, std::bit_ceil(size)));
}
