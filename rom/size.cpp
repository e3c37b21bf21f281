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

// Whether two ROM ranges of length bytes hold the same bytes wherever the bus shows both.
bool rom_ranges_equal(const uint8_t* bus, const MemoryMap& map, uint32_t a, uint32_t b,
                      uint32_t length)
{
    while (length > 0) {
        uint32_t run_a, run_b;
        const uint32_t at_a = rom_bus_address(map, a, &run_a);
        const uint32_t at_b = rom_bus_address(map, b, &run_b);
        const uint32_t run = std::min({run_a, run_b, length});
        if (run == 0)
            return true;
        if (at_a != kBusSize && at_b != kBusSize && std::memcmp(bus + at_a, bus + at_b, run) != 0)
            return false;
        a += run;
        b += run;
        length -= run;
    }
    return true;
}

// Whether every byte the bus shows of a ROM range is one and the same.
bool rom_range_uniform(const uint8_t* bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    int value = -1;
    while (length > 0) {
        uint32_t run;
        const uint32_t at = rom_bus_address(map, first, &run);
        run = std::min(run, length);
        if (run == 0)
            break;
        if (at != kBusSize) {
            if (value < 0)
                value = bus[at];
            for (uint32_t i = 0; i < run; ++i)
                if (bus[at + i] != value)
                    return false;
        }
        first += run;
        length -= run;
    }
    return true;
}

uint32_t rom_range_sum(const uint8_t* bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    uint32_t sum = 0;
    while (length > 0) {
        uint32_t run;
        const uint32_t at = rom_bus_address(map, first, &run);
        run = std::min(run, length);
        if (run == 0)
            break;
        if (at != kBusSize)
            for (uint32_t i = 0; i < run; ++i)
                sum += bus[at + i];
        first += run;
        length -= run;
    }
    return sum;
}

// The real size of the ROM data a region of `length` bytes (a power of two) from `first` holds:
// a mirrored half repeats the first; otherwise the first half is data and the second holds the
// rest, mirrored within it the same way.
uint32_t region_real_size(const uint8_t* bus, const MemoryMap& map, uint32_t first, uint32_t length)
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
uint32_t mirrored_sum(const uint8_t* bus, const MemoryMap& map, uint32_t first, uint32_t size,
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

uint32_t real_rom_size(const uint8_t* bus, const MemoryMap& map)
{
    return region_real_size(bus, map, 0, map.rom_limit);
}

uint16_t rom_checksum(const uint8_t* bus, const MemoryMap& map, uint32_t size)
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

void extract_rom(const uint8_t* bus, const MemoryMap& map, uint32_t size, uint8_t* out)
{
    for (uint32_t offset = 0; offset < size;) {
        uint32_t run;
        const uint32_t at = rom_bus_address(map, offset, &run);
        run = std::min(run, size - offset);
        if (run == 0)
            return;
        if (at != kBusSize)
            std::memcpy(out + offset, bus + at, run);
        offset += run;
    }
}
