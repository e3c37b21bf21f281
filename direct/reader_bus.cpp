// The live reader as a bus source: the blocks the judgement asks for, read through DUMP.ROM in
// the longest runs asked, with the half selected only when an address needs the other one.
#include "direct.h"

#include "cart.h"
#include "volume.h"

#include <algorithm>
#include <cstring>

namespace {

bool fill_from_reader(void* context, uint32_t address, uint8_t* out, uint32_t length)
{
    return read_from_reader(static_cast<ReaderTally*>(context), address, out, length);
}

} // namespace

bool read_from_reader(ReaderTally* tally, uint32_t address, uint8_t* out, uint32_t length)
{
    while (length > 0) {
        // One read stays within a half and within the buffer it lands in.
        const uint32_t half_end = (address & ~uint32_t(kHalfOffsetMask)) + kHalfSize;
        const auto part = std::min({length, half_end - address, uint32_t(kReadBufferSize)});
        if (cart_read(CartAddress(address), int32_t(part)) != int32_t(part))
            return false;
        std::memcpy(out, read_buffer, part);
        if (tally) {
            tally->bytes_served += part;
            note_levels(tally->levels, read_buffer, part);
            if (tally->progress)
                progress_advance(*tally->progress, part);
        }
        address += part;
        out += part;
        length -= part;
    }
    return true;
}

Bus reader_bus(ReaderTally* tally)
{
    return bus_of_source({fill_from_reader, tally});
}
