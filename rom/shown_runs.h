// Walking a ROM range through a map's windows, run by run, in place: shared by the size, the
// checksum and the extraction, which each visit the bytes the bus shows without copying them.
#pragma once

#include "bus.h"
#include "maps.h"

#include <algorithm>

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
