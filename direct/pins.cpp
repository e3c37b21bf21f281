// The cartridge connector's pins that carry the data and address lines (the 62-pin edge of an
// SFC cartridge), so that a report can say which contacts to clean.
#include "connector.h"

#include "rom.h"
#include "mend.h"
#include "reader_bus.h"

#include <algorithm>
#include <bit>
#include <cmath>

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
    // Kept apart from levels while the bytes go by: a store through levels could change the bytes
    // as far as the compiler knows, which would make it fetch and store at every byte.
    uint8_t all_high = levels.all_high;
    uint8_t any_high = levels.any_high;
    for (size_t i = 0; i < length; ++i) {
        all_high &= bytes[i];
        any_high |= bytes[i];
    }
    levels.all_high = all_high;
    levels.any_high = any_high;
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

void note_odd_read(DirectRead& read, uint32_t address, uint8_t value)
{
    if (read.odd_reads.size() < kOddReadsKept)
        read.odd_reads.push_back({address, value});
}

namespace {

constexpr int kAddressLineCount = 24;

// The lines whose flip an unsteady byte's odd reads all show: each is the byte the bus holds at
// the byte's address with that line flipped (lines whose other address was never read tell
// nothing).
uint32_t lines_odd_reads_show(const Bus& bus, const OddRead* odd, size_t count)
{
    const uint8_t* held = bus.image ? bus.image : bus.view.get();
    uint32_t shown = 0;
    for (int line = 0; line < kAddressLineCount; ++line) {
        const uint32_t other = odd[0].address ^ (1u << line);
        if (!held || !bus_holds(bus, other, 1))
            continue;
        bool all = true;
        for (size_t i = 0; i < count && all; ++i)
            all = odd[i].value == held[other];
        shown |= all ? 1u << line : 0;
    }
    return shown;
}

// (a) An address line that lets go now and then makes a read come from the address with the line
// flipped: the lines most unsteady bytes' odd reads point at. Three bytes at the least, so that
// a neighbour holding a flipped byte's value by chance names nothing.
uint32_t wrong_address_lines(const Bus& bus, std::vector<OddRead> odd_reads)
{
    constexpr size_t kFewestBytes = 3;
    std::stable_sort(odd_reads.begin(), odd_reads.end(),
                     [](const OddRead& a, const OddRead& b) { return a.address < b.address; });
    size_t bytes = 0;
    size_t votes[kAddressLineCount] = {};
    for (size_t first = 0, end = 0; first < odd_reads.size(); first = end) {
        end = first;
        while (end < odd_reads.size() && odd_reads[end].address == odd_reads[first].address)
            ++end;
        ++bytes;
        const uint32_t shown = lines_odd_reads_show(bus, &odd_reads[first], end - first);
        for (int line = 0; line < kAddressLineCount; ++line)
            votes[line] += shown >> line & 1;
    }
    uint32_t lines = 0;
    for (int line = 0; line < kAddressLineCount; ++line)
        if (votes[line] >= kFewestBytes && 2 * votes[line] > bytes)
            lines |= 1u << line;
    return lines;
}

// How often each line is high among the bytes compared, the sectors read at least twice: within
// a sector every line below its size is high in half of them; the lines above it as often as the
// sectors hold them so.
void line_shares(const DirectRead& read, double* high_share)
{
    const uint32_t sector = read.sector_size ? read.sector_size : kBusSize;
    size_t sectors = 0;
    size_t high[kAddressLineCount] = {};
    for (size_t k = 0; k < read.sector_reads.size(); ++k) {
        if (read.sector_reads[k] < 2)
            continue;
        ++sectors;
        for (int line = 0; line < kAddressLineCount; ++line)
            high[line] += (k * sector) >> line & 1;
    }
    for (int line = 0; line < kAddressLineCount; ++line)
        high_share[line] = (1u << line) < sector ? 0.5 : sectors ? double(high[line]) / double(sectors) : 0;
}

} // namespace

AddressLines address_lines_shown(const DirectRead& read)
{
    AddressLines lines;
    lines.wrong = wrong_address_lines(read.bus, read.odd_reads);
    if (read.unsteady.count == 0)
        return lines;
    uint32_t high = (1u << kAddressLineCount) - 1, low = high;
    for (size_t w = 0; w < read.unsteady.bits.size(); ++w)
        for (uint64_t bits = read.unsteady.bits[w]; bits; bits &= bits - 1) {
            const auto address = uint32_t(w * 64 + uint32_t(std::countr_zero(bits)));
            high &= address;
            low &= ~address;
        }
    // (b) A line every unsteady address holds at one level is named only where chance would hardly
    // do it. k unsteady addresses, each a byte of those compared, of which a share p hold the line
    // high, all hold it at one level by chance with p^k + (1-p)^k. Named only when that, times the
    // 24 lines that might so share by chance, stays under 1 %: with p = 1/2 (every line within a
    // sector) it takes 13 addresses, 24 x 2^-12 = 0.6 %; a line the compared bytes nearly all hold
    // at one level (A15 on every LoROM read) needs many more, and one they all hold is never named.
    constexpr double kChance = 0.01;
    double share[kAddressLineCount];
    line_shares(read, share);
    const double k = double(read.unsteady.count);
    for (int line = 0; line < kAddressLineCount; ++line) {
        const double by_chance = std::pow(share[line], k) + std::pow(1 - share[line], k);
        if (kAddressLineCount * by_chance >= kChance) {
            high &= ~(1u << line);
            low &= ~(1u << line);
        }
    }
    lines.high = high;
    lines.low = low;
    return lines;
}
