// One ROM of a DAT made an entry: its size and hashes as numbers, checked as they are read.
#include "forms.h"

#include <cstring>

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly 2 * length hexadecimal digits into bytes.
bool hex_bytes(std::string_view text, uint8_t* bytes, size_t length)
{
    if (text.size() != 2 * length)
        return false;
    for (size_t at = 0; at < length; ++at) {
        const int high = hex_digit(text[2 * at]);
        const int low = hex_digit(text[2 * at + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[at] = uint8_t(high << 4 | low);
    }
    return true;
}

// A CRC32 of one to eight hexadecimal digits: some DATs leave out leading zeros.
bool crc32_value(std::string_view text, uint32_t* value)
{
    if (text.empty() || text.size() > 8)
        return false;
    *value = 0;
    for (const char c : text) {
        const int digit = hex_digit(c);
        if (digit < 0)
            return false;
        *value = *value << 4 | uint32_t(digit);
    }
    return true;
}

// A decimal size, at most what any cartridge could hold many times over.
bool size_value(std::string_view text, uint64_t* value)
{
    if (text.empty() || text.size() > 12)
        return false;
    *value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        *value = *value * 10 + uint64_t(c - '0');
    }
    return true;
}

} // namespace

std::string quoted(std::string_view text)
{
    // Built up in place: GCC 12 warns falsely of overlap in "..." + std::string.
    std::string out(1, '"');
    out.append(text.substr(0, 80));
    out += '"';
    return out;
}

bool add_rom(const std::string& game, const RomText& rom, uint32_t file, std::vector<DatEntry>* entries,
             std::string* problem)
{
    if (rom.crc.empty())
        return true;
    DatEntry entry{game, std::string(rom.name), 0, 0, !rom.sha1.empty(), !rom.sha256.empty(), {}, {},
                   std::string(rom.status), file};
    const std::string of = " of ROM " + quoted(rom.name) + " in " + quoted(game);
    if (!size_value(rom.size, &entry.size)) {
        *problem = (rom.size.empty() ? std::string("no size") : "size " + quoted(rom.size) + " is no number") + of;
        return false;
    }
    if (!crc32_value(rom.crc, &entry.crc32)) {
        *problem = "crc " + quoted(rom.crc) + " is not 8 hexadecimal digits" + of;
        return false;
    }
    if (entry.has_sha1 && !hex_bytes(rom.sha1, entry.sha1, sizeof entry.sha1)) {
        *problem = "sha1 " + quoted(rom.sha1) + " is not 40 hexadecimal digits" + of;
        return false;
    }
    if (entry.has_sha256 && !hex_bytes(rom.sha256, entry.sha256, sizeof entry.sha256)) {
        *problem = "sha256 " + quoted(rom.sha256) + " is not 64 hexadecimal digits" + of;
        return false;
    }
    entries->push_back(std::move(entry));
    return true;
}
