// The name of a game's files when no database names it: its title, unless the run has evidence
// that the title was read wrong, when its CRC32 names it instead of a garbled title.
#include "report.h"

#include <cstdio>

namespace {

constexpr uint32_t kTitleLength = sizeof(RomHeader::title);

// A character the header's title may hold: JIS X 0201, printable ASCII and half-width katakana,
// with 0x00 as padding.
bool title_character(uint8_t c)
{
    return c == 0x00 || (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF);
}

bool within_title(uint32_t address)
{
    return address >= kHeaderAddress && address < kHeaderAddress + kTitleLength;
}

} // namespace

std::string title_doubt(const DumpAnalysis& analysis, const ReadCheck* check)
{
    if (!analysis.stuck_lines.empty())
        return "a data line is stuck";
    if (check) {
        // Bytes mended by their votes are proven by a checksum that fits; without one they are not.
        if (analysis.verdict != DumpVerdict::Verified)
            for (const BusRange& range : check->unsteady_ranges)
                if (range.address < kHeaderAddress + kTitleLength && range.address + range.length > kHeaderAddress)
                    return "its bytes read unsteadily";
        for (const uint32_t address : check->unsettled)
            if (within_title(address))
                return "its bytes never read the same three times";
    }
    for (const uint8_t c : analysis.header.title)
        if (!title_character(c))
            return "it holds bytes no title holds";
    return "";
}

std::string game_file_name(const DumpAnalysis& analysis, const ReadCheck* check, uint32_t crc32,
                           const char* extension)
{
    if (title_doubt(analysis, check).empty())
        return file_name_for_title(title_text(analysis.header), extension);
    char name[16];
    std::snprintf(name, sizeof name, "%08x", crc32);
    return name + std::string(extension);
}
