// The SPC7110's clock through its serial port: $4840 selects the RTC-4513, each write of $4841
// sends it a nibble (the mode, 0xC read or 0x3 write, then the register to start at), each read of
// $4841 in read mode gives the next register's nibble; the registers as the file keeps them.
#include "clock.h"

#include "cart.h"
#include "volume.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kSelect = 0x4840;
constexpr uint32_t kPort = 0x4841;
constexpr uint8_t kReadMode = 0xC;
constexpr uint8_t kWriteMode = 0x3;
// Reads of the clock at most, two of which must agree.
constexpr int kMostClockReads = 6;
constexpr uint8_t kSpc7110MapMode = 0xA;
constexpr uint8_t kSpc7110WithClock = 0xF9;

const RegisterWrites kSelectClock = {
    .count = 1, .writes = {{.address = kSelect, .value = 0x01, .power_on = 0x00}},
    .shows = "its clock's serial port selected"};

// A BCD number of two registers, the tens' bits under tens_mask (the higher bits are flags).
int bcd(const uint8_t* nibbles, int low, uint8_t tens_mask)
{
    return (nibbles[low + 1] & tens_mask) * 10 + nibbles[low];
}

// Whether the registers hold a date the clock can show: an open bus of 0x00 reads as none.
bool holds_a_date(const uint8_t* nibbles)
{
    for (int digit : {0, 2, 4, 6, 8, 10, 11})
        if (nibbles[digit] > 9)
            return false;
    const int day = bcd(nibbles, 6, 0x3);
    const int month = bcd(nibbles, 8, 0x1);
    return day >= 1 && day <= 31 && month >= 1 && month <= 12 && bcd(nibbles, 0, 0x7) < 60 &&
           bcd(nibbles, 2, 0x7) < 60;
}

// One read transfer of all sixteen registers from register 0. The port gives a register's nibble
// in the low bits, the high ones clear: a byte with any of them set is the open bus, not the clock.
ClockResult read_once(uint8_t* nibbles, ChipWrites& chip)
{
    bool answered = true;
    bool sent = chip_write(chip, kSelectClock) && cart_write_byte(CartAddress(kPort), kReadMode) == kSectorSize &&
                cart_write_byte(CartAddress(kPort), 0) == kSectorSize;
    for (int i = 0; sent && i < kClockRegisters; ++i) {
        sent = cart_read(CartAddress(kPort), 1) == 1;
        nibbles[i] = read_buffer[0] & 0x0F;
        answered = answered && (read_buffer[0] & 0xF0) == 0;
    }
    if (!chip_undo(chip) || !sent)
        return ClockResult::Lost;
    return answered && holds_a_date(nibbles) ? ClockResult::Done : ClockResult::Silent;
}

char digit(uint8_t nibble)
{
    return char(nibble < 10 ? '0' + nibble : '?');
}

} // namespace

bool has_clock(const RomHeader& header)
{
    return (header.map_byte & 0x0F) == kSpc7110MapMode && header.cartridge_type == kSpc7110WithClock;
}

ClockResult read_clock(uint8_t* nibbles, ChipWrites& chip)
{
    uint8_t answers[kMostClockReads][kClockRegisters];
    int answered = 0;
    // A flipped bit through dirty contacts makes one read differ, or look like no clock's; a
    // second that ticks between two reads makes them differ too, but not the reads after it.
    for (int read = 0; read < kMostClockReads; ++read) {
        const ClockResult result = read_once(nibbles, chip);
        if (result == ClockResult::Lost)
            return result;
        if (result != ClockResult::Done)
            continue;
        for (int earlier = answered - 1; earlier >= 0; --earlier)
            if (std::equal(nibbles, nibbles + kClockRegisters, answers[earlier]))
                return ClockResult::Done;
        std::copy(nibbles, nibbles + kClockRegisters, answers[answered++]);
    }
    return answered > 0 ? ClockResult::Unsteady : ClockResult::Silent;
}

bool write_clock(const uint8_t* nibbles, ChipWrites& chip)
{
    CartAddress ports[2 + kClockRegisters];
    uint8_t values[2 + kClockRegisters] = {kWriteMode, 0};
    for (int i = 0; i < 2 + kClockRegisters; ++i)
        ports[i] = CartAddress(kPort);
    std::copy(nibbles, nibbles + kClockRegisters, values + 2);
    const bool selected = chip_write(chip, kSelectClock);
    if (selected)
        cart_write_bytes(ports, values, 2 + kClockRegisters);
    return chip_undo(chip) && selected;
}

void clock_file_bytes(const uint8_t* nibbles, uint64_t unix_seconds, uint8_t* file)
{
    for (int i = 0; i < kClockRegisters / 2; ++i)
        file[i] = uint8_t(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    for (int i = 0; i < 8; ++i)
        file[kClockRegisters / 2 + i] = uint8_t(unix_seconds >> (8 * i));
}

void clock_from_file(const uint8_t* file, uint8_t* nibbles)
{
    for (int i = 0; i < kClockRegisters / 2; ++i) {
        nibbles[2 * i] = file[i] & 0x0F;
        nibbles[2 * i + 1] = file[i] >> 4;
    }
}

std::string clock_text(const uint8_t* nibbles)
{
    const auto two = [&](int low, uint8_t tens_mask) { return digit(nibbles[low + 1] & tens_mask); };
    char text[32];
    std::snprintf(text, sizeof text, "'%c%c-%c%c-%c%c %c%c:%c%c:%c%c", two(10, 0xF), digit(nibbles[10]), two(8, 0x1),
                  digit(nibbles[8]), two(6, 0x3), digit(nibbles[6]), two(4, 0x3), digit(nibbles[4]), two(2, 0x7),
                  digit(nibbles[2]), two(0, 0x7), digit(nibbles[0]));
    return text;
}
