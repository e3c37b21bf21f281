// The live reader as a bus source: the blocks the judgement asks for, read through DUMP.ROM in
// the longest runs asked, with the half selected only when an address needs the other one, and
// the chip told which part to show where the maps table says it must be.
#include "reader_bus.h"

#include "rom.h"
#include "chip.h"
#include "progress.h"

#include "cart.h"
#include "volume.h"

#include <algorithm>
#include <cstring>

namespace {

bool fill_from_reader(void* context, uint32_t address, uint8_t* out, uint32_t length)
{
    return read_from_reader(static_cast<ReaderTally*>(context), address, out, length);
}

// Has the chip show part (-1: as at power-on), unless it does. Returns whether the reader took the
// writes.
bool show_part(ReaderTally& tally, int part)
{
    if (tally.showing == part)
        return true;
    if (!tally.held && !tally.held_by_caller) {
        host_hold_interrupts();
        tally.held = true;
    }
    const bool shown = part < 0 ? chip_undo(tally.chip) : chip_write(tally.chip, tally.chip_map->chip_parts[part].writes);
    // A write the reader did not take leaves the chip showing what no part names: the next read
    // tells it again.
    tally.showing = shown ? part : -2;
    return shown;
}

// Reads as read_from_reader does what the bus shows as it is now.
bool read_shown(ReaderTally* tally, uint32_t address, uint8_t* out, uint32_t length)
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

} // namespace

bool read_from_reader(ReaderTally* tally, uint32_t address, uint8_t* out, uint32_t length)
{
    if (!tally || !tally->chip_map)
        return read_shown(tally, address, out, length);
    while (length > 0) {
        if (tally->held && host_interrupt_came()) {
            tally->interrupted = true;
            return false;
        }
        uint32_t next;
        const int part = chip_part_at(*tally->chip_map, address, &next);
        uint32_t shown = address;
        uint32_t run = std::min(length, next - address);
        if (part >= 0) {
            const ChipPart& chip_part = tally->chip_map->chip_parts[part];
            shown = chip_part.shown_at + (address - chip_part.address);
            run = std::min(length, chip_part.address + chip_part.length - address);
        }
        if (!show_part(*tally, part) || !read_shown(tally, shown, out, run))
            return false;
        address += run;
        out += run;
        length -= run;
    }
    return true;
}

bool chip_parts_done(ReaderTally& tally)
{
    const bool undone = chip_undo(tally.chip);
    tally.chip_map = nullptr;
    tally.showing = -1;
    if (tally.held && host_release_interrupts())
        tally.interrupted = true;
    tally.held = false;
    return undone;
}

Bus reader_bus(ReaderTally* tally)
{
    return bus_of_source({fill_from_reader, tally});
}
