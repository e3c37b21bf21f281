// Comparing bus bytes as the judgement does everywhere: sector by sector, forgiving the few bytes
// unsteady contacts flip, so that dirty contacts never pass for other data nor other data for a
// mirror.
#include "compare.h"

#include <algorithm>
#include <cstring>

bool bytes_alike(const uint8_t* a, const uint8_t* b, uint32_t length)
{
    for (uint32_t at = 0; at < length; at += kComparedSector) {
        const uint32_t sector = std::min(kComparedSector, length - at);
        const uint32_t allowed = std::max(1u, kFlipsPerSector * sector / kComparedSector);
        uint32_t differing = 0;
        for (uint32_t i = at; i < at + sector; ++i)
            differing += a[i] != b[i];
        if (differing > allowed)
            return false;
    }
    return true;
}

bool bytes_uniform(const uint8_t* bytes, uint32_t length)
{
    if (length == 0)
        return true;
    uint32_t counts[256] = {};
    const uint32_t first = std::min(kComparedSector, length);
    for (uint32_t i = 0; i < first; ++i)
        ++counts[bytes[i]];
    uint8_t filled[kComparedSector];
    std::memset(filled, int(std::max_element(counts, counts + 256) - counts), sizeof filled);
    for (uint32_t at = 0; at < length; at += kComparedSector)
        if (!bytes_alike(bytes + at, filled, std::min(kComparedSector, length - at)))
            return false;
    return true;
}

bool reads_open_bus(const uint8_t* bytes, uint32_t address, uint32_t length)
{
    uint8_t open[kComparedSector];
    for (uint32_t at = 0; at < length; at += kComparedSector) {
        const uint32_t sector = std::min(kComparedSector, length - at);
        for (uint32_t i = 0; i < sector; ++i)
            open[i] = uint8_t((address + at + i) >> 8);
        if (!bytes_alike(bytes + at, open, sector))
            return false;
    }
    return true;
}
