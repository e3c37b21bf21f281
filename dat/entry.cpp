// One ROM of a DAT made an entry: its size and hashes as numbers, checked as they are read.
#include "forms.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Each byte's value as a hexadecimal digit, or -1: a table, since a DAT holds millions of digits
// and a compare per range mispredicts on every other one.
constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> digits{};
    digits.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        digits[size_t(c)] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        digits[size_t(c)] = digits[size_t(c - 'a' + 'A')] = int8_t(c - 'a' + 10);
    return digits;
}();

int hex_digit(char c)
{
    return kHexDigits[uint8_t(c)];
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

// The status kept: one of the few words DATs use is kept once, not once an entry.
std::string_view status_text(DatTexts* texts, std::string_view status)
{
    static constexpr std::string_view kWords[] = {"verified", "good", "baddump", "nodump"};
    for (const std::string_view word : kWords)
        if (status == word)
            return word;
    return keep_text(texts, status);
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

std::string too_long_text()
{
    return "longer than " + std::to_string(kDatTextLimit) + " bytes";
}

std::string too_many_roms()
{
    return "more than " + std::to_string(kDatRomLimit) + " ROMs";
}

std::string_view keep_text(DatTexts* texts, std::string_view text)
{
    constexpr size_t kBlock = 64 * 1024;
    if (text.empty())
        return {};
    if (texts->blocks.empty() || texts->used + text.size() > kBlock) {
        texts->blocks.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, text.size())));
        texts->used = 0;
    }
    char* kept = texts->blocks.back().get() + texts->used;
    std::memcpy(kept, text.data(), text.size());
    texts->used += text.size();
    return {kept, text.size()};
}

bool add_rom(std::string_view game, const RomText& rom, uint32_t file, DatDatabase* database, std::string* problem)
{
    if (rom.crc.empty())
        return true;
    // Some DATs list a CRC32 alone, as lists of re-released games do: such an entry can still
    // name a game, so it is kept.
    DatEntry entry{game, {}, 0, 0, file, !rom.size.empty(), !rom.sha1.empty(), !rom.sha256.empty(), {}, {}};
    const char* fault = nullptr;
    if (entry.has_size && !size_value(rom.size, &entry.size))
        fault = "a size that is no number";
    else if (!crc32_value(rom.crc, &entry.crc32))
        fault = "a crc that is not 8 hexadecimal digits";
    else if (entry.has_sha1 && !hex_bytes(rom.sha1, entry.sha1, sizeof entry.sha1))
        fault = "a sha1 that is not 40 hexadecimal digits";
    else if (entry.has_sha256 && !hex_bytes(rom.sha256, entry.sha256, sizeof entry.sha256))
        fault = "a sha256 that is not 64 hexadecimal digits";
    if (fault) {
        *problem = "ROM " + quoted(rom.name) + " of " + quoted(game) + " has " + fault;
        return false;
    }
    ++database->entries_read;
    const std::optional<DatWanted>& wanted = database->wanted;
    if (wanted && ((entry.has_size && wanted->size != entry.size) || wanted->crc32 != entry.crc32))
        return true;
    DatTexts& texts = database->texts;
    if (texts.last != game)
        texts.last = keep_text(&texts, game);
    entry.game = texts.last;
    entry.status = status_text(&texts, rom.status);
    database->entries.push_back(entry);
    return true;
}

DatMark dat_mark(const DatDatabase& database)
{
    return {database.entries.size(), database.texts.blocks.size(), database.texts.used, database.entries_read};
}

void roll_back(DatDatabase* database, const DatMark& mark)
{
    database->entries.resize(mark.entries);
    database->texts.blocks.resize(mark.blocks);
    database->texts.used = mark.used;
    database->texts.last = {};
    database->entries_read = mark.entries_read;
}
