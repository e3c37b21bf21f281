// The live reader as a bus source: the blocks the judgement asks for, read through DUMP.ROM with
// the half selected as each address needs.
#include "save.h"

#include "cart.h"
#include "volume.h"

#include <algorithm>
#include <cstring>

namespace {

bool fill_from_reader(void*, uint32_t address, uint8_t* out, uint32_t length)
{
    while (length > 0) {
        // One read stays within a half and within the buffer it lands in.
        const uint32_t half_end = (address & ~uint32_t(kHalfOffsetMask)) + kHalfSize;
        const auto part = std::min({length, half_end - address, uint32_t(kReadBufferSize)});
        if (cart_read(CartAddress(address), int32_t(part)) != int32_t(part))
            return false;
        std::memcpy(out, read_buffer, part);
        address += part;
        out += part;
        length -= part;
    }
    return true;
}

} // namespace

Bus reader_bus()
{
    return bus_of_source({fill_from_reader, nullptr});
}
