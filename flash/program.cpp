// Programming a flash part: what one round erases and programs, and the byte writes of each
// program, whole programs to a batch.
#include "flash.h"

#include "cart.h"

namespace {

constexpr uint8_t kProgramCommand = 0xA0;
constexpr uint8_t kResetCommand = 0xF0;
constexpr uint8_t kBypassCommand = 0x20;
constexpr uint8_t kBypassResetCommand = 0x90;
constexpr uint8_t kBypassResetConfirm = 0x00;

} // namespace

RoundPlan plan_round(const FlashPart& part, const uint8_t* game, const uint8_t* chip, uint32_t size)
{
    RoundPlan plan;
    for (const FlashSector& sector : sectors_below(part, size)) {
        const uint32_t end = std::min(sector.first + sector.size, size);
        bool needs_erase = false;
        for (uint32_t offset = sector.first; offset < end && !needs_erase; ++offset)
            needs_erase = (game[offset] & ~chip[offset]) != 0;
        if (needs_erase)
            plan.erase.push_back(sector);
        for (uint32_t offset = sector.first; offset < end; ++offset) {
            const bool differs = needs_erase ? game[offset] != 0xFF : game[offset] != chip[offset];
            if (differs)
                plan.program.push_back(offset);
        }
    }
    return plan;
}

int32_t fill_batch(const MemoryMap& map, const uint8_t* game, const std::vector<uint32_t>& offsets,
                   size_t* next, Pacing pacing, CartAddress* addresses, uint8_t* values)
{
    const int32_t per_byte = (pacing.bypass ? 2 : 4) + pacing.pause_writes;
    int32_t count = 0;
    const auto add = [&](CartAddress address, uint8_t value) {
        addresses[count] = address;
        values[count] = value;
        ++count;
    };
    for (; *next < offsets.size() && count + per_byte <= kByteWriteBatch; ++*next) {
        const uint32_t offset = offsets[*next];
        uint32_t run;
        const CartAddress address = CartAddress(rom_bus_address(map, offset, &run));
        if (!pacing.bypass) {
            add(kFlashUnlockAddress1, 0xAA);
            add(kFlashUnlockAddress2, 0x55);
        }
        // In bypass mode the program command may go to any address: the first unlock address
        // keeps the traffic alike in both modes.
        add(kFlashUnlockAddress1, kProgramCommand);
        add(address, game[offset]);
        // A reset is ignored by a busy part and harmless to an idle one, in bypass mode too.
        for (int i = 0; i < pacing.pause_writes; ++i)
            add(kFlashUnlockAddress1, kResetCommand);
    }
    return count;
}

void enter_unlock_bypass()
{
    cart_write_byte(kFlashUnlockAddress1, 0xAA);
    cart_write_byte(kFlashUnlockAddress2, 0x55);
    cart_write_byte(kFlashUnlockAddress1, kBypassCommand);
}

void leave_unlock_bypass()
{
    cart_write_byte(kFlashUnlockAddress1, kBypassResetCommand);
    cart_write_byte(kFlashUnlockAddress1, kBypassResetConfirm);
}
