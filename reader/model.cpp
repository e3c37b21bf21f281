// What the cartridge reader does behind its files: it answers to its identification record,
// carries out the command sectors written to CMD.CMD, and shows the selected half in DUMP.ROM.
#include "model.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kSector = 512;
constexpr size_t kBlockPayloadMax = 480;

// The reader checks sectors on its own terms: CRC-16/XMODEM bit by bit, one byte value at a time
// into a table, then that table carried through zero bytes, so that eight bytes go in a step: a
// flash write's millions of sectors are checked quickly.
uint16_t crc16_xmodem(const uint8_t* bytes, size_t length)
{
    // tables[k][value]: the CRC of value followed by k zero bytes.
    static const std::vector<std::vector<uint16_t>> tables = [] {
        std::vector<std::vector<uint16_t>> crcs(8, std::vector<uint16_t>(256));
        for (size_t value = 0; value < 256; ++value) {
            auto crc = uint16_t(value << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            crcs[0][value] = crc;
        }
        for (size_t k = 1; k < crcs.size(); ++k)
            for (size_t value = 0; value < 256; ++value)
                crcs[k][value] = uint16_t(crcs[k - 1][value] << 8 ^ crcs[0][crcs[k - 1][value] >> 8]);
        return crcs;
    }();
    uint16_t crc = 0;
    size_t i = 0;
    // Two bytes of CRC taken in are the same as those two bytes laid over the message's next two.
    for (; i + 8 <= length; i += 8) {
        const uint8_t* b = bytes + i;
        crc = uint16_t(tables[7][(crc >> 8 ^ b[0]) & 0xFF] ^ tables[6][(crc ^ b[1]) & 0xFF] ^ tables[5][b[2]] ^
                       tables[4][b[3]] ^ tables[3][b[4]] ^ tables[2][b[5]] ^ tables[1][b[6]] ^ tables[0][b[7]]);
    }
    for (; i < length; ++i)
        crc = uint16_t(crc << 8 ^ tables[0][(crc >> 8 ^ bytes[i]) & 0xFF]);
    return crc;
}

bool is_command_sector(const uint8_t* sector)
{
    return sector[0] == 0x5A && sector[1] == 0x0F && crc16_xmodem(sector, kSector) == 0;
}

// How far into a write that begins at offset the first sector boundary lies.
uint64_t first_sector_boundary(uint64_t offset)
{
    return (kSector - offset % kSector) % kSector;
}

void fill_with_no_half(uint8_t* out, size_t count, uint64_t offset)
{
    constexpr size_t period = sizeof kNoHalfFiller - 1;
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t(kNoHalfFiller[(offset + i) % period]);
}

uint32_t address24(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

void block_write(CartReader& reader, const uint8_t* sector)
{
    const uint32_t address = address24(sector + 4);
    const size_t length = size_t(sector[8]) | size_t(sector[9]) << 8;
    if (length == 0 || length > kBlockPayloadMax)
        return;
    for (size_t i = 0; i < length; ++i)
        reader.cartridge[(address + i) % kCartridgeSize] = sector[12 + i];
}

void execute(CartReader& reader, const uint8_t* sector, uint32_t now_ms)
{
    switch (sector[2]) {
    case 3:
        // The board's registers, its RAM and its flash chip answer to different chip selects.
        if (!board_write_register(reader, address24(sector + 3), sector[7]) &&
            !board_write_byte(reader, address24(sector + 3), sector[7]))
            flash_write_byte(reader, address24(sector + 3), sector[7], now_ms);
        break;
    case 4:
        if (sector[3] <= 1)
            reader.half = sector[3];
        break;
    case 5:
    case 6:
        block_write(reader, sector);
        break;
    default:
        break;
    }
}

} // namespace

ReaderFile reader_file(const char* name)
{
    for (ReaderFile file : {ReaderFile::Driver, ReaderFile::Command, ReaderFile::Dump,
                            ReaderFile::Label}) {
        if (std::strcmp(name, reader_file_name(file)) == 0)
            return file;
    }
    return ReaderFile::None;
}

const char* reader_file_name(ReaderFile file)
{
    switch (file) {
    case ReaderFile::Driver: return "T-DRIVER.DMP";
    case ReaderFile::Command: return "CMD.CMD";
    case ReaderFile::Dump: return "DUMP.ROM";
    case ReaderFile::Label: return ".windows-label";
    case ReaderFile::None: break;
    }
    return "";
}

void reader_load(CartReader& reader, const std::vector<uint8_t>& image)
{
    if (image.empty())
        std::fill(reader.cartridge.begin(), reader.cartridge.end(), 0xFF);
    for (size_t at = 0; !image.empty() && at < kCartridgeSize; at += image.size())
        std::copy_n(image.begin(), std::min<size_t>(image.size(), kCartridgeSize - at),
                    reader.cartridge.begin() + long(at));
    reader.driver.assign(kDriverFileSize, 0);
    const char record[] = "SFC reader identification";
    std::memcpy(reader.driver.data() + kRecordOffset, record, sizeof record);
    reader.half = 0;
    reader.flash = FlashChip{};
    reader.save_ram.clear();
    reader.rom.clear();
    reader.registers.clear();
    for (int slot = 0; slot < 2; ++slot) {
        reader.slot_rom[slot].clear();
        reader.slot_ram[slot].clear();
    }
    reader.pack.clear();
    reader.rtc = Rtc4513{};
    reader.traffic.clear();
}

void reader_record(CartReader& reader, TrafficEntry entry)
{
    if (reader.record_traffic)
        reader.traffic.push_back(std::move(entry));
}

uint64_t reader_file_size(const CartReader& reader, ReaderFile file)
{
    switch (file) {
    case ReaderFile::Driver: return reader.driver.size();
    case ReaderFile::Dump: return kDumpFileSize;
    case ReaderFile::Label: return 4;   // "SFC\n"
    case ReaderFile::Command:
    case ReaderFile::None: break;
    }
    return 0;
}

size_t reader_read(CartReader& reader, ReaderFile file, uint8_t* out, size_t length,
                   uint64_t offset, uint32_t now_ms)
{
    reader_record(reader, {TrafficEntry::Read, file, offset, length, {}});
    const uint64_t size = reader_file_size(reader, file);
    if (offset >= size)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(length, size - offset));
    flash_pass_link_time(reader.flash, count);
    switch (file) {
    case ReaderFile::Driver:
        std::memcpy(out, reader.driver.data() + offset, count);
        break;
    case ReaderFile::Dump: {
        if (reader.half == kNoHalf) {
            fill_with_no_half(out, count, offset);
            break;
        }
        const uint32_t address = uint32_t(reader.half) * kDumpFileSize + uint32_t(offset);
        std::memcpy(out, reader.cartridge.data() + address, count);
        board_overlay(reader, out, count, address);
        flash_overlay(reader, out, count, address, now_ms);
        rtc_overlay(reader, out, count, address);
        contacts_overlay(reader, out, count, address);
        break;
    }
    case ReaderFile::Label:
        std::memcpy(out, &"SFC\n"[offset], count);
        break;
    case ReaderFile::Command:
    case ReaderFile::None:
        break;
    }
    return count;
}

void reader_write(CartReader& reader, ReaderFile file, const uint8_t* data, size_t length,
                  uint64_t offset, uint32_t now_ms)
{
    if (file != ReaderFile::Command)
        return;
    reader_record(reader,
        {TrafficEntry::CommandWrite, file, offset, length, std::vector<uint8_t>(data, data + length)});
    // Sectors sit at sector boundaries of the file; a stray partial sector is not a command.
    for (uint64_t at = first_sector_boundary(offset); at + kSector <= length; at += kSector) {
        flash_pass_link_time(reader.flash, kSector);
        if (is_command_sector(data + at))
            execute(reader, data + at, now_ms);
    }
}

void reader_write_disk(CartReader& reader, const uint8_t* data, size_t length, uint64_t offset,
                       uint32_t now_ms)
{
    for (uint64_t at = first_sector_boundary(offset); at + kSector <= length; at += kSector) {
        if (is_command_sector(data + at))
            reader_write(reader, ReaderFile::Command, data + at, kSector, 0, now_ms);
    }
}
