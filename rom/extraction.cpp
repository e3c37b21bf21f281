// The ROM copied out of the bus in file order, through the map's windows.
#include "extraction.h"

#include "bus.h"
#include "maps.h"
#include "shown_runs.h"

#include <cstring>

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
