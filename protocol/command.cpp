// Command sectors: the checksum, sealing and sending, the two single-sector commands, and the
// read window that selects the half of the address space DUMP.ROM shows.
#include "cart.h"

#include "volume.h"

#include <array>

CommandSector command_sector;
int32_t selected_half = kSelectedNone;

namespace {

constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[255] == 0x1EF0);

uint8_t* sector_bytes(CommandSector& sector)
{
    return reinterpret_cast<uint8_t*>(&sector);
}

} // namespace

uint16_t command_crc16(const uint8_t* bytes, int32_t length)
{
    uint16_t crc = 0;
    for (int32_t i = 0; i < length - 2; ++i)
        crc = uint16_t((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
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
