// The internal header: reading it off the bus, judging it as established tools do, and what its
// bytes say about sizes, region, battery RAM and chips that bank the ROM.
#include "header.h"

#include "bus.h"
#include "hex.h"
#include "maps.h"

#include <cstring>

namespace {

constexpr uint32_t kExtendedHeader = 0x00FFB0;
constexpr uint32_t kResetVector = 0x00FFFC;
constexpr uint8_t kExtendedHeaderDeveloper = 0x33;
constexpr uint8_t kLargestRamSizeByte = 0x07;
static_assert(0x400u << kLargestRamSizeByte == kMaxSaveRamSize);

uint16_t little_endian(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

bool printable_ascii(uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// JIS X 0201 katakana, which Japanese titles use.
bool katakana(uint8_t byte)
{
    return byte >= 0xA1 && byte <= 0xDF;
}

// The title's length without its padding of spaces or zeros.
size_t title_length(const RomHeader& header)
{
    size_t length = sizeof header.title;
    while (length > 0 && (header.title[length - 1] == ' ' || header.title[length - 1] == 0))
        --length;
    return length;
}

// A header without a coprocessor has a type below 3; the low nibble then says RAM and battery.
bool has_coprocessor(uint8_t cartridge_type)
{
    return (cartridge_type & 0x0F) >= 0x03;
}

uint8_t coprocessor(uint8_t cartridge_type)
{
    return has_coprocessor(cartridge_type) ? cartridge_type >> 4 : 0xFF;
}

// Types with a battery: ROM+RAM+battery (2), with a coprocessor (5, 6), with a clock (9), and
// with a coprocessor clocked faster (A: the Super FX games that save, 0x1A).
bool has_battery(uint8_t cartridge_type)
{
    const uint8_t kind = cartridge_type & 0x0F;
    return kind == 0x02 || kind == 0x05 || kind == 0x06 || kind == 0x09 || kind == 0x0A;
}

// Map modes that exist only with a chip that banks the ROM: S-DD1 (2), SA-1 (3), SPC7110 (A).
bool banked_map_mode(uint8_t map_byte)
{
    const uint8_t mode = map_byte & 0x0F;
    return (map_byte & 0xE0) == 0x20 && (mode == 0x2 || mode == 0x3 || mode == 0xA);
}

bool extended_header(const RomHeader& header)
{
    return header.developer == kExtendedHeaderDeveloper;
}

} // namespace

RomHeader read_header(Bus& bus)
{
    // The extended header, the header and the vectors: one run from 00:FFB0 to the bank's end.
    return header_of_bytes(bus_bytes(bus, kExtendedHeader, 0x10000 - kExtendedHeader));
}

RomHeader header_of_bytes(const uint8_t* extended)
{
    const uint8_t* at = extended + (kHeaderAddress - kExtendedHeader);
    RomHeader header;
    std::memcpy(header.title, at, sizeof header.title);
    header.map_byte = at[0x15];
    header.cartridge_type = at[0x16];
    header.rom_size_byte = at[0x17];
    header.ram_size_byte = at[0x18];
    header.region = at[0x19];
    header.developer = at[0x1A];
    header.version = at[0x1B];
    header.complement = little_endian(at + 0x1C);
    header.checksum = little_endian(at + 0x1E);
    header.reset_vector = little_endian(extended + (kResetVector - kExtendedHeader));
    header.expansion_ram_byte = extended[0x0D];
    header.chip_subtype = extended[0x0F];
    return header;
}

HeaderJudgement judge_header(const RomHeader& header)
{
    HeaderJudgement judgement;
    const size_t length = title_length(header);
    judgement.title_printable = length > 0;
    for (size_t i = 0; i < length; ++i)
        if (!printable_ascii(header.title[i]) && !katakana(header.title[i]))
            judgement.title_printable = false;
    judgement.map_known = map_for_byte(header.map_byte) >= 0 || banked_map_mode(header.map_byte);
    judgement.rom_size_plausible = header.rom_size_byte >= 0x05 && header.rom_size_byte <= 0x0D;
    judgement.ram_size_plausible = header.ram_size_byte <= kLargestRamSizeByte;
    judgement.region_known = header.region <= 0x14;
    judgement.checksum_pair = uint16_t(header.checksum + header.complement) == 0xFFFF;
    judgement.reset_in_rom = header.reset_vector >= 0x8000;
    return judgement;
}

bool header_plausible(const HeaderJudgement& judgement)
{
    const int passed = judgement.title_printable + judgement.map_known +
                       judgement.rom_size_plausible + judgement.ram_size_plausible +
                       judgement.region_known + judgement.checksum_pair;
    return judgement.reset_in_rom && passed >= 4;
}

uint32_t header_rom_size(const RomHeader& header)
{
    return judge_header(header).rom_size_plausible ? 0x400u << header.rom_size_byte : 0;
}

uint32_t save_ram_size(const RomHeader& header)
{
    if (!has_battery(header.cartridge_type))
        return 0;
    uint8_t size_byte = header.ram_size_byte;
    if (size_byte == 0 && has_coprocessor(header.cartridge_type) && extended_header(header))
        size_byte = header.expansion_ram_byte;
    if (size_byte == 0 || size_byte > kLargestRamSizeByte)
        return 0;
    return 0x400u << size_byte;
}

std::string no_save_ram_text(const RomHeader& header)
{
    if (!has_battery(header.cartridge_type))
        return "the cartridge has no battery RAM (type " + hex_number(header.cartridge_type, 2) + ")";
    const bool extended = header.ram_size_byte == 0 && has_coprocessor(header.cartridge_type) &&
                          extended_header(header);
    const uint8_t size_byte = extended ? header.expansion_ram_byte : header.ram_size_byte;
    return std::string("the header says battery RAM but its ") + (extended ? "extended header's " : "") +
           "RAM size byte " + hex_number(size_byte, 2) +
           (size_byte == 0 ? " gives no size" : " is no size (0x01 to 0x07: 2 to 128 KiB)");
}

std::string title_text(const RomHeader& header)
{
    std::string text;
    const size_t length = title_length(header);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = header.title[i];
        if (printable_ascii(byte)) {
            text += char(byte);
        } else if (katakana(byte)) {
            // U+FF61 to U+FF9F, the half-width forms in JIS X 0201 order, as UTF-8.
            const uint32_t code = 0xFF61 + (byte - 0xA1);
            text += char(0xE0 | code >> 12);
            text += char(0x80 | (code >> 6 & 0x3F));
            text += char(0x80 | (code & 0x3F));
        } else {
            text += '?';
        }
    }
    return text;
}

const char* region_name(uint8_t region)
{
    static const char* const names[] = {
        "Japan",   "North America", "Europe",    "Scandinavia", "Finland",     "Denmark",
        "France",  "Netherlands",   "Spain",     "Germany",     "Italy",       "China",
        "Indonesia", "South Korea", "International", "Canada",   "Brazil",      "Australia",
    };
    return region < sizeof names / sizeof names[0] ? names[region] : "unknown";
}

int map_for_header(const RomHeader& header)
{
    const uint8_t chip = coprocessor(header.cartridge_type);
    for (int i = 0; i < kMapCount; ++i)
        if (memory_maps[i].chip != kNoMode && memory_maps[i].chip == chip)
            return i;
    return map_for_byte(header.map_byte);
}

const char* banking_chip(const RomHeader& header)
{
    // The map mode names the chip, and so does the type's coprocessor nibble for S-DD1 (4);
    // custom chip type F5 or F9 with subtype 0 is the SPC7110.
    const uint8_t mode = banked_map_mode(header.map_byte) ? header.map_byte & 0x0F : 0;
    const uint8_t chip = coprocessor(header.cartridge_type);
    // SA-1 and S-DD1 show 4 MiB at power-on (their own rows of the map table): only an S-DD1 ROM
    // larger than that needs its bank registers written.
    if ((mode == 0x2 || chip == 0x4) && header_rom_size(header) > 0x400000)
        return "S-DD1";
    if (mode == 0xA ||
        ((header.cartridge_type == 0xF5 || header.cartridge_type == 0xF9) && extended_header(header) &&
         header.chip_subtype == 0x00))
        return "SPC7110";
    return nullptr;
}
