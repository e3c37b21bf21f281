// The Epson RTC-4513 clock behind an SPC7110 (SHVC-LDH3C-01 boards): its sixteen 4-bit registers
// read and written through the chip's serial port, and the file they are kept in beside the save.
#pragma once

#include "direct.h"
#include "rom.h"

#include <cstdint>
#include <string>

constexpr int kClockRegisters = 16;
// The file beside the save, as emulators of the clock keep it: the registers two to a byte (the
// even one in the low nibble), then the moment they were read as seconds since 1970-01-01 UTC,
// eight bytes, least significant first, so that an emulator can move the clock on by the time
// since.
constexpr int32_t kClockFileSize = 16;

// Whether the cartridge has the clock: the SPC7110's map byte with the cartridge type that adds
// the clock (0xF9; the SPC7110 alone is 0xF5).
bool has_clock(const RomHeader& header);

enum class ClockResult {
    Done,
    Lost,       // the reader did not take a write or serve a read
    Silent,     // the port does not answer as the clock does (open bus, or no date in it)
    Unsteady,   // no two reads agreed
};

// Reads the registers into nibbles (kClockRegisters), through transfers until one agrees with an
// earlier one, six at most (Silent when none answered as the clock does). The chip enable ($4840) goes back to 0 after
// each; one the reader did not take stays in chip.
ClockResult read_clock(uint8_t* nibbles, ChipWrites& chip);

// Writes the registers from nibbles in one transfer, the chip enable back to 0 after it. Returns
// whether the reader took the writes that select and release the clock; the read back tells the rest.
bool write_clock(const uint8_t* nibbles, ChipWrites& chip);

// The registers and the moment they were read as the file keeps them (kClockFileSize bytes), and
// back.
void clock_file_bytes(const uint8_t* nibbles, uint64_t unix_seconds, uint8_t* file);
void clock_from_file(const uint8_t* file, uint8_t* nibbles);

// "'95-12-15 12:34:56", as the registers show it (the clock keeps two digits of the year).
std::string clock_text(const uint8_t* nibbles);
