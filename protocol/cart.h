// The protocol with the cartridge reader: 512-byte command sectors written into CMD.CMD, and
// cartridge memory read back through DUMP.ROM, one 8 MiB half of the address space at a time.
#pragma once

#include <cstdint>
#include <functional>

// A 24-bit cartridge address; bit 23 chooses the half, bits 0 to 22 are the offset in DUMP.ROM.
using CartAddress = int32_t;

constexpr int32_t kSectorSize = 512;
constexpr int32_t kBlockPayload = 480;         // data bytes a block-write sector carries
constexpr CartAddress kHalfSize = 0x800000;
constexpr CartAddress kHalfOffsetMask = 0x7FFFFF;
constexpr int32_t kSelectedNone = 0xFF;

constexpr uint8_t kSectorMarker = 0x5A;
constexpr uint8_t kCommandGroup = 0x0F;
constexpr uint8_t kOpWriteByte = 3;
constexpr uint8_t kOpSelectHalf = 4;
constexpr uint8_t kOpBlockWrite5 = 5;
constexpr uint8_t kOpBlockWrite6 = 6;

// One command; multi-byte parameters are little-endian, the CRC is stored high byte first.
// Parameters by opcode, as byte numbers of the whole sector:
//   3 write one byte: 3..5 address, 6 zero, 7 value
//   4 select half:    3 half (0 or 1)
//   5, 6 block write: 3 zero, 4..6 address, 7 zero, 8..9 data length (1..480), 10..11 zero,
//                     12.. data, then zeros
struct CommandSector {
    uint8_t marker;             // byte 0, set by the sender
    uint8_t group;              // byte 1
    uint8_t opcode;             // byte 2
    uint8_t parameters[507];    // bytes 3 to 509
    uint8_t crc_high;           // byte 510
    uint8_t crc_low;            // byte 511
};
static_assert(sizeof(CommandSector) == kSectorSize);

// The sector the single-sector commands are built in; fields a command does not set keep what
// the previous command left there.
extern CommandSector command_sector;
// The half the reader was last told to show, kSelectedNone before the first selection.
extern int32_t selected_half;

// CRC-16/XMODEM of the first length - 2 bytes (a sector's bytes 0 to 509 for length 512).
uint16_t command_crc16(const uint8_t* bytes, int32_t length);

// Marks and seals every sector of buffer in place and sends them all in one write of CMD.CMD.
// Returns the bytes written.
int32_t send_command_sectors(uint8_t* buffer, int32_t length);

// Writes one byte at a cartridge address (opcode 3). Returns the bytes of the command written.
int32_t cart_write_byte(CartAddress address, int32_t value);

// Tells the reader which half DUMP.ROM shows (opcode 4). Returns the bytes of the command written.
int32_t select_half(int32_t half);

// Reads length bytes of cartridge memory from address into the start of read_buffer, selecting
// the half first when needed. Returns the bytes read; 0 when the half could not be selected.
int32_t cart_read(CartAddress address, int32_t length);

// ---- Multi-sector writes and flash erase ------------------------------------------------------

// Byte writes sent in one write of CMD.CMD by the programs that write memory: 128 KiB of command
// sectors, whatever is written.
constexpr int32_t kByteWriteBatch = 256;

// Where the flash chip's command cycles are sent: it sees the byte-mode unlock addresses 0xAAA and
// 0x555 in the low address bits.
constexpr CartAddress kFlashUnlockAddress1 = 0x8AAA;
constexpr CartAddress kFlashUnlockAddress2 = 0x8555;

// Writes values[i] at addresses[i] for every i below count, one opcode-3 sector each, all in one
// write of CMD.CMD. Returns whether the reader took them all; false, with nothing sent, when no
// buffer can be had for the sectors (memory exhausted, a negative count, or more than one write
// can carry). Prints nothing: the program that writes says what a lost batch means.
bool cart_write_bytes(const CartAddress* addresses, const uint8_t* values, int32_t count);

// Write count bytes of data from address on, 480 to a sector, in one write of CMD.CMD; they differ
// only in their opcode. When no buffer can be had they print "error new buffer\n" and send nothing.
void block_write_5(CartAddress address, const uint8_t* data, int32_t count);
void block_write_6(CartAddress address, const uint8_t* data, int32_t count);

// Erase the flash sector holding sector_address, or the whole chip, then poll until the erased
// memory reads 0xFF 0xFF, printing the status on a console (never into a file or a pipe) on a
// line that overwrites itself ("----" for a poll whose read failed, which counts as busy). Return 0 when erased, 1 after giving up once the
// erase has run longer than 120 whole seconds, kEraseReaderLost once three status reads in a row
// have failed (the reader is gone).
// A program that draws a progress line of its own passes polled instead, told the whole seconds
// the erase has run after each poll: then nothing is printed, no raw status and no "Time out!".
constexpr int32_t kEraseReaderLost = 2;
using ErasePolled = std::function<void(uint32_t seconds)>;
int32_t flash_erase_sector(CartAddress sector_address, const ErasePolled& polled = nullptr);
int32_t flash_erase_chip(const ErasePolled& polled = nullptr);
