// The flash chip behind the virtual reader: AMD-compatible command cycles decoded from byte writes,
// erases that take time, and the busy status a real part shows while it erases.
#include "model.h"

#include <algorithm>
#include <iterator>

namespace {

// Command cycles are decoded on the low address bits only, so the unlock addresses repeat
// throughout the address space (0x8AAA reaches the chip as 0xAAA).
constexpr uint32_t kCommandAddressMask = 0xFFF;
constexpr uint32_t kUnlockAddress1 = 0xAAA;
constexpr uint32_t kUnlockAddress2 = 0x555;
constexpr uint32_t kFlashSectorSize = 0x10000;

struct Cycle {
    uint32_t address;
    uint8_t value;
};

// The unlock, erase set-up and second unlock that come before either erase command. Only erases
// are modelled: any other write breaks the sequence and starts it over, which for the reset
// command 0xF0 is just what it is meant to do.
constexpr Cycle kEraseSetup[] = {
    {kUnlockAddress1, 0xAA}, {kUnlockAddress2, 0x55}, {kUnlockAddress1, 0x80},
    {kUnlockAddress1, 0xAA}, {kUnlockAddress2, 0x55},
};
constexpr int kEraseSetupCycles = int(std::size(kEraseSetup));
constexpr uint8_t kSectorEraseCommand = 0x30;
constexpr uint8_t kChipEraseCommand = 0x10;

// A busy part reads DQ7 as 0 (erased memory would read 1) and DQ3 as 1 (the erase has begun),
// while DQ6 and DQ2 toggle with every read; no byte of it is ever 0xFF.
constexpr uint8_t kBusyStatus = 0x08;
constexpr uint8_t kToggleBits = 0x44;

bool erase_time_passed(const FlashChip& chip, uint32_t now_ms)
{
    // Unsigned difference: the clock may wrap while the chip erases.
    return !chip.never_finishes && now_ms - chip.erase_started_ms >= chip.erase_duration_ms;
}

// Ends an erase whose time has passed, leaving the range erased in memory.
void settle(CartReader& reader, uint32_t now_ms)
{
    FlashChip& chip = reader.flash;
    if (!chip.erasing || !erase_time_passed(chip, now_ms))
        return;
    std::fill(reader.cartridge.begin() + chip.erase_first,
              reader.cartridge.begin() + chip.erase_end, uint8_t(0xFF));
    chip.erasing = false;
}

void start_erase(FlashChip& chip, uint32_t first, uint32_t size, uint32_t duration_ms,
                 uint32_t now_ms)
{
    chip.erasing = true;
    chip.erase_started_ms = now_ms;
    chip.erase_duration_ms = duration_ms;
    chip.erase_first = first;
    chip.erase_end = first + size;
    chip.toggle = false;
}

uint8_t next_busy_status(FlashChip& chip)
{
    chip.toggle = !chip.toggle;
    return chip.toggle ? kBusyStatus | kToggleBits : kBusyStatus;
}

} // namespace

void flash_write_byte(CartReader& reader, uint32_t address, uint8_t value, uint32_t now_ms)
{
    FlashChip& chip = reader.flash;
    settle(reader, now_ms);
    // A part busy with an embedded erase ignores commands; suspending the erase is not modelled.
    if (chip.erasing)
        return;
    const uint32_t command_address = address & kCommandAddressMask;
    if (chip.cycle < kEraseSetupCycles) {
        const Cycle& expected = kEraseSetup[chip.cycle];
        const bool continues = command_address == expected.address && value == expected.value;
        chip.cycle = continues ? chip.cycle + 1 : 0;
        return;
    }
    chip.cycle = 0;
    if (value == kSectorEraseCommand) {
        const uint32_t first = (address % kCartridgeSize) / kFlashSectorSize * kFlashSectorSize;
        start_erase(chip, first, kFlashSectorSize, chip.sector_erase_ms, now_ms);
    } else if (value == kChipEraseCommand && command_address == kUnlockAddress1) {
        start_erase(chip, 0, kCartridgeSize, chip.chip_erase_ms, now_ms);
    }
}

void flash_overlay(CartReader& reader, uint8_t* bytes, size_t length, uint32_t address,
                   uint32_t now_ms)
{
    FlashChip& chip = reader.flash;
    if (!chip.erasing)
        return;
    // The bytes were copied before the erase could end; once it has, they read as erased too.
    const bool finished = erase_time_passed(chip, now_ms);
    settle(reader, now_ms);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t at = uint32_t((address + i) % kCartridgeSize);
        if (at >= chip.erase_first && at < chip.erase_end)
            bytes[i] = finished ? uint8_t(0xFF) : next_busy_status(chip);
    }
}
