// Flash erase: the JEDEC unlock and erase cycles of AMD-compatible parallel flash sent as byte
// writes, then the erased memory polled through the read window until it reads 0xFF 0xFF.
#include "cart.h"

#include "volume.h"

#include <cstdio>

namespace {

constexpr uint8_t kSectorEraseCommand = 0x30;
constexpr uint8_t kChipEraseCommand = 0x10;

constexpr CartAddress kChipStatusAddress = 0x8000;
constexpr int32_t kStatusReadLength = 1024;
constexpr uint32_t kPollIntervalMs = 333;
// Longer than a whole-chip erase should ever take: past it the chip is taken to have failed.
// Nothing is sent to stop the erase.
constexpr uint32_t kEraseLimitSeconds = 120;
// Status reads failing one after another this many times: the reader is gone (unplugged, its
// files no longer there), not the part slow, and polling on would only wait out the limit.
constexpr int kFailedPollsForLost = 3;

enum class EraseKind { Sector, Chip };

void send_erase_sequence(CartAddress target, uint8_t command)
{
    cart_write_byte(kFlashUnlockAddress1, 0xAA);
    cart_write_byte(kFlashUnlockAddress2, 0x55);
    cart_write_byte(kFlashUnlockAddress1, 0x80);
    cart_write_byte(kFlashUnlockAddress1, 0xAA);
    cart_write_byte(kFlashUnlockAddress2, 0x55);
    cart_write_byte(target, command);
}

// Erased flash reads 0xFF; a busy chip answers with status bits that never make 0xFF 0xFF.
bool status_shows_erased()
{
    return read_buffer[0] == 0xFF && read_buffer[1] == 0xFF;
}

int32_t poll_until_erased(CartAddress status_address, EraseKind kind, const ErasePolled& polled)
{
    // The status line's end, on a console, lest what follows overwrite it; the program that draws
    // its own line ends it itself.
    const auto end_line = [&] {
        if (!polled)
            console_progress("\n");
    };
    const uint32_t started_ms = host_clock_ms();
    for (int failed_polls = 0;;) {
        // A status read that failed leaves older bytes in the buffer, which must not pass for
        // an erased chip: such a poll counts as busy.
        const bool status_read = cart_read(status_address, kStatusReadLength) == kStatusReadLength;
        failed_polls = status_read ? 0 : failed_polls + 1;
        if (failed_polls == kFailedPollsForLost) {
            end_line();
            return kEraseReaderLost;
        }
        if (status_read && status_shows_erased()) {
            if (kind == EraseKind::Chip)
                end_line();
            return 0;
        }
        host_sleep_ms(kPollIntervalMs);
        // Unsigned difference: a wrap of the clock during the erase does no harm.
        const uint32_t seconds = (host_clock_ms() - started_ms) / 1000;
        // After a failed read the buffer holds an older status, maybe FFFF: show the failure
        // in the status's place instead, so the line keeps its shape.
        char status[5] = "----";
        if (status_read)
            std::snprintf(status, sizeof status, "%.2X%.2X", unsigned(read_buffer[0]),
                          unsigned(read_buffer[1]));
        // The status lines are for a console: in a file or a pipe they would run together.
        if (polled) {
            polled(seconds);
        } else if (kind == EraseKind::Chip) {
            console_progress("Time:%d(%s)\r", int(seconds), status);
        } else {
            console_progress("%s\r", status);
        }
        if (seconds > kEraseLimitSeconds) {
            end_line();
            // The program that draws its own line tells the time-out in its own words.
            if (!polled)
                console_printf("Time out!\n");
            return 1;
        }
    }
}

} // namespace

int32_t flash_erase_sector(CartAddress sector_address, const ErasePolled& polled)
{
    send_erase_sequence(sector_address, kSectorEraseCommand);
    return poll_until_erased(sector_address, EraseKind::Sector, polled);
}

int32_t flash_erase_chip(const ErasePolled& polled)
{
    send_erase_sequence(kFlashUnlockAddress1, kChipEraseCommand);
    return poll_until_erased(kChipStatusAddress, EraseKind::Chip, polled);
}
