// A chip told what to show: its registers written through the reader's byte writes, and written
// back to their power-on values when the run is done with them.
#include "chip.h"

#include "rom.h"

#include "cart.h"

#include <algorithm>

bool chip_write(ChipWrites& chip, const RegisterWrites& writes)
{
    chip.shows = writes.shows;
    bool sent = true;
    for (int i = 0; i < writes.count; ++i) {
        const RegisterWrite& write = writes.writes[i];
        // Noted before it is sent: a write that seems lost may still have reached the chip.
        if (std::none_of(chip.written.begin(), chip.written.end(),
                         [&](const RegisterWrite& w) { return w.address == write.address; }))
            chip.written.push_back(write);
        sent = cart_write_byte(CartAddress(write.address), write.value) == kSectorSize && sent;
    }
    return sent;
}

bool chip_undo(ChipWrites& chip)
{
    std::vector<RegisterWrite> left;
    // Last written first, so that a register whose value another's depends on comes back last.
    for (auto write = chip.written.rbegin(); write != chip.written.rend(); ++write)
        if (cart_write_byte(CartAddress(write->address), write->power_on) != kSectorSize)
            left.insert(left.begin(), *write);
    chip.written = left;
    return left.empty();
}

std::string chip_left_words(const ChipWrites& chip)
{
    return std::string("the cartridge's chip was left showing ") + chip.shows +
           ": unplug the cartridge (or switch the reader off) before playing it";
}
