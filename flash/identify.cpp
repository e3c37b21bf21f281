// Which flash part the cartridge carries: the AMD-compatible autoselect command sent as byte
// writes, the codes read through the read window, and the reset that returns the part to reading
// memory.
#include "flash.h"

#include "cart.h"
#include "rom.h"
#include "direct.h"
#include "volume.h"

#include <cstring>

namespace {

// Byte mode: the maker's code at offset 0; the device's at offset 1 on x8 parts, at 2 (word 1) on
// x8/x16 parts, which show the maker's code again at 1.
constexpr int kMakerOffset = 0;
constexpr int kDeviceOffset = 1;
constexpr int kWideDeviceOffset = 2;
constexpr int kCodes = kWideDeviceOffset + 1;
constexpr int32_t kCodesRead = 1024;
constexpr uint8_t kAutoselectCommand = 0x90;
constexpr uint8_t kResetCommand = 0xF0;

// Reads the bytes at `at` until each has a value that two reads agree on, or that wins the
// direct read's vote, as many reads as its mending allows: a read through dirty contacts that
// flipped a code would name another part, or none.
bool read_codes(CartAddress at, uint8_t* codes)
{
    uint8_t reads[kMostReads][kCodes];
    for (int done = 0; done < kMostReads; ++done) {
        if (cart_read(at, kCodesRead) != kCodesRead)
            return false;
        std::memcpy(reads[done], read_buffer, kCodes);
        bool settled = done > 0;
        for (int i = 0; i < kCodes; ++i) {
            uint8_t column[kMostReads];
            for (int r = 0; r <= done; ++r)
                column[r] = reads[r][i];
            const Vote vote = majority(column, done + 1);
            codes[i] = vote.value;
            settled = settled && vote.settled;
        }
        if (settled)
            break;
    }
    return true;
}

// Whether the bytes just read show a busy part: DQ6 toggles from each read cycle to the next,
// the rest of the status staying, all through the read; memory never looks so.
bool shows_busy(const uint8_t* bytes, int32_t length)
{
    constexpr uint8_t kToggleBit = 0x40;
    for (int32_t i = 0; i + 2 < length; ++i)
        if (bytes[i] != bytes[i + 2] || ((bytes[i] ^ bytes[i + 1]) & kToggleBit) == 0)
            return false;
    return true;
}

// A part still erasing or programming for a run that was lost hears no command: waits, polling as
// an erase does, until it reads as memory (or an erase's time limit has passed, when the
// identification that follows says what answers). Returns false when the reader could not be read.
bool wait_until_idle(CartAddress at)
{
    constexpr uint32_t kPollMs = 333;
    constexpr uint32_t kLimitMs = 121000;
    const uint32_t started_ms = host_clock_ms();
    for (;;) {
        if (cart_read(at, kCodesRead) != kCodesRead)
            return false;
        if (!shows_busy(read_buffer, kCodesRead) || host_clock_ms() - started_ms > kLimitMs)
            return true;
        host_sleep_ms(kPollMs);
    }
}

} // namespace

void reset_flash()
{
    cart_write_byte(kFlashUnlockAddress1, kResetCommand);
}

FlashId identify_flash(CartAddress id_address)
{
    FlashId id;
    uint8_t memory[kCodes];
    uint8_t codes[kCodes];
    // A run that ended abruptly (killed, the reader unplugged) may have left the part in unlock
    // bypass, where only the bypass reset is heard, or in autoselect, where only the reset is:
    // both, in that order, bring any part back to reading memory, and an idle part ignores them.
    if (!wait_until_idle(id_address)) {
        id.reader_failed = true;
        return id;
    }
    leave_unlock_bypass();
    reset_flash();
    if (!read_codes(id_address, memory)) {
        id.reader_failed = true;
        return id;
    }
    cart_write_byte(kFlashUnlockAddress1, 0xAA);
    cart_write_byte(kFlashUnlockAddress2, 0x55);
    cart_write_byte(kFlashUnlockAddress1, kAutoselectCommand);
    const bool read = read_codes(id_address, codes);
    reset_flash();
    if (!read) {
        id.reader_failed = true;
        return id;
    }
    // A mask ROM ignores the writes and shows the game again; a flash part shows its codes
    // instead of the memory there.
    id.answered = std::memcmp(codes, memory, kCodes) != 0;
    if (!id.answered)
        return id;
    id.maker_code = codes[kMakerOffset];
    id.device_code = codes[kDeviceOffset];
    id.part = find_flash_part(id.maker_code, id.device_code);
    if (!id.part && find_flash_part(id.maker_code, codes[kWideDeviceOffset])) {
        id.device_code = codes[kWideDeviceOffset];
        id.part = find_flash_part(id.maker_code, id.device_code);
    }
    return id;
}

std::string part_text(const FlashId& id)
{
    const std::string codes =
        "maker " + hex_number(id.maker_code, 2) + ", device " + hex_number(id.device_code, 2);
    if (!id.part)
        return "an unknown flash part (" + codes + ")";
    return std::string(id.part->maker) + " " + id.part->name + ", " +
           std::to_string(id.part->size / 1024) + " KiB (" + codes + ")";
}
