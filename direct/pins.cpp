// The cartridge connector's pins that carry the data and address lines (the 62-pin edge of an
// SFC cartridge), so that a report can say which contacts to clean.
#include "direct.h"

uint8_t data_line_pin(int line)
{
    // D0-D3 sit on one side of the edge, D4-D7 on the other.
    return uint8_t(line < 4 ? 19 + line : 46 + line);
}

uint8_t address_line_pin(int line)
{
    // A0-A11 run down from pin 17, A12-A23 up from pin 37.
    return uint8_t(line < 12 ? 17 - line : 25 + line);
}

std::vector<ConnectorLine> connector_lines(char kind, uint32_t mask)
{
    std::vector<ConnectorLine> lines;
    const int count = kind == 'D' ? 8 : 24;
    for (int line = 0; line < count; ++line)
        if (mask >> line & 1)
            lines.push_back({kind, uint8_t(line), kind == 'D' ? data_line_pin(line) : address_line_pin(line)});
    return lines;
}

void note_levels(DataLevels& levels, const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        levels.all_high &= bytes[i];
        levels.any_high |= bytes[i];
    }
    levels.bytes += length;
}

std::vector<StuckLine> stuck_data_lines(const DataLevels& levels)
{
    // The block of the bus that holds the header, the least any read fetches: even a refused
    // cartridge is judged, and a clean one shows every line at both levels there (its code, and
    // a checksum beside its complement, which is each bit both ways).
    constexpr uint64_t kEnoughBytes = 0x1000;
    const auto kept = uint8_t(~(levels.all_high ^ levels.any_high));
    if (levels.bytes < kEnoughBytes || kept == 0xFF)
        return {};
    std::vector<StuckLine> stuck;
    for (const ConnectorLine& line : connector_lines('D', kept))
        stuck.push_back({line, uint8_t(levels.all_high >> line.line & 1)});
    return stuck;
}
