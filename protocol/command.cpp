// Command sectors: the checksum, sealing and sending, the two single-sector commands, and the
// read window that selects the half of the address space DUMP.ROM shows.
#include "cart.h"

#include "volume.h"

#include <array>

CommandSector command_sector;
int32_t selected_half = kSelectedNone;

namespace {

// The CRC's tables for eight bytes a step: kCrcTables[k][b] is the CRC of byte b followed by k
// zero bytes. A flash write sends millions of sectors, and one table a byte was most of its time.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables make_crc_tables()
{
    CrcTables tables{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        tables[0][size_t(i)] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (size_t i = 0; i < 256; ++i)
            tables[k][i] = uint16_t(tables[k - 1][i] << 8 ^ tables[0][tables[k - 1][i] >> 8]);
    return tables;
}

constexpr CrcTables kCrcTables = make_crc_tables();
static_assert(kCrcTables[0][1] == 0x1021 && kCrcTables[0][2] == 0x2042 && kCrcTables[0][255] == 0x1EF0);

uint8_t* sector_bytes(CommandSector& sector)
{
    return reinterpret_cast<uint8_t*>(&sector);
}

} // namespace

uint16_t command_crc16(const uint8_t* bytes, int32_t length)
{
    const auto& t = kCrcTables;
    uint16_t crc = 0;
    int32_t i = 0;
    // The CRC so far is the same as its two bytes laid over the next two of the message.
    for (; i + 8 <= length - 2; i += 8) {
        const uint8_t* b = bytes + i;
        crc = uint16_t(t[7][(crc >> 8 ^ b[0]) & 0xFF] ^ t[6][(crc ^ b[1]) & 0xFF] ^ t[5][b[2]] ^ t[4][b[3]] ^
                       t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; i < length - 2; ++i)
        crc = uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

int32_t send_command_sectors(uint8_t* buffer, int32_t length)
{
    for (int32_t offset = 0; offset < length; offset += kSectorSize) {
        uint8_t* sector = buffer + offset;
        sector[0] = kSectorMarker;
        const uint16_t crc = command_crc16(sector, kSectorSize);
        sector[510] = uint8_t(crc >> 8);
        sector[511] = uint8_t(crc);
    }
    return write_command_file(buffer, length);
}

int32_t cart_write_byte(CartAddress address, int32_t value)
{
    command_sector.group = kCommandGroup;
    command_sector.opcode = kOpWriteByte;
    command_sector.parameters[0] = uint8_t(address);         // byte 3
    command_sector.parameters[1] = uint8_t(address >> 8);    // byte 4
    command_sector.parameters[2] = uint8_t(address >> 16);   // byte 5
    command_sector.parameters[4] = uint8_t(value);           // byte 7
    return send_command_sectors(sector_bytes(command_sector), kSectorSize);
}

int32_t select_half(int32_t half)
{
    command_sector.group = kCommandGroup;
    command_sector.opcode = kOpSelectHalf;
    command_sector.parameters[0] = uint8_t(half);            // byte 3
    return send_command_sectors(sector_bytes(command_sector), kSectorSize);
}

int32_t cart_read(CartAddress address, int32_t length)
{
    const int32_t half = address & kHalfSize ? 1 : 0;
    // The half is recorded only once the reader has the whole command: a lost command must not
    // make later reads trust the wrong half.
    if (selected_half != half) {
        if (select_half(half) != kSectorSize)
            return 0;
        selected_half = half;
    }
    return read_dump_rom(read_buffer, length, uint32_t(address & kHalfOffsetMask));
}
