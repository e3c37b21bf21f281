// The memory maps as one table, and the one walk over it that finds where the bus shows a ROM
// offset or the battery RAM. A new map is a new row; the extractor and the save tools both read it.
#include "maps.h"

#include "bus.h"
#include "compare.h"
#include "header.h"
#include "save_ram.h"

#include <algorithm>
#include <iterator>

// How to read a row. A map names its mode (the map byte's low nibble), the ROM offset it shows at
// 00:FFC0 (where the header is), how far its windows reach into the ROM, and its windows:
//   banks      bank_first-bank_last: the banks the window spans
//   offset     where in each bank the window begins, span how many bytes it shows there
//   first      the ROM offset bank_first shows at `offset`; stride how much further on each next
//              bank's run begins
//   mirror     the window shows offsets an earlier one already shows: evidence, never extracted
// ROM windows come in ROM order; save_ram is the battery RAM's window, `first` and `stride` then
// counting into the RAM.
//
// Bus banks 7E and 7F hold the console's work RAM, so no map shows ROM in them; ExHiROM reaches
// the ROM offsets behind them (7E0000-7FFFFF) only through the upper halves of banks 3E and 3F.
const MemoryMap map_rows[] = {
    {
        .name = "LoROM", .mode = 0x0, .header_offset = 0x7FC0, .rom_limit = 0x400000,
        .rom_window_count = 2,
        .rom = {
            // 32 KiB a bank, in the upper half; banks 80-FF reach all 4 MiB, 00-7D repeat them.
            {.bank_first = 0x80, .bank_last = 0xFF, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000},
            {.bank_first = 0x00, .bank_last = 0x7D, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000, .mirror = true},
        },
        .save_ram = {.bank_first = 0x70, .bank_last = 0x7D, .offset = 0x0000, .span = 0x8000,
                     .first = 0, .stride = 0x8000},
    },
    {
        .name = "HiROM", .mode = 0x1, .header_offset = 0xFFC0, .rom_limit = 0x400000,
        .rom_window_count = 4,
        .rom = {
            // Whole 64 KiB banks at C0-FF and again at 40-7D; their upper halves at 00-3F, 80-BF.
            {.bank_first = 0xC0, .bank_last = 0xFF, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000},
            {.bank_first = 0x40, .bank_last = 0x7D, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000, .mirror = true},
            {.bank_first = 0x00, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
             .first = 0x008000, .stride = 0x10000, .mirror = true},
            {.bank_first = 0x80, .bank_last = 0xBF, .offset = 0x8000, .span = 0x8000,
             .first = 0x008000, .stride = 0x10000, .mirror = true},
        },
        // 30-3F: boards decode the RAM at 20-3F, or at 10-1F and 30-3F (the MAD-1's two-ROM
        // boards); a DSP sits at 00-1F. Sixteen banks hold the largest RAM a header states.
        .save_ram = {.bank_first = 0x30, .bank_last = 0x3F, .offset = 0x6000, .span = 0x2000,
                     .first = 0, .stride = 0x2000},
    },
    {
        .name = "ExHiROM", .mode = 0x5, .header_offset = 0x40FFC0, .rom_limit = 0x800000,
        .rom_window_count = 5,
        .rom = {
            // As HiROM with bus A23 inverted onto ROM A22: C0-FF show the first 4 MiB, 40-7D the
            // next; upper halves at 80-BF and 00-3F, whose 3E and 3F add what 7E and 7F cannot.
            {.bank_first = 0xC0, .bank_last = 0xFF, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000},
            {.bank_first = 0x40, .bank_last = 0x7D, .offset = 0x0000, .span = 0x10000,
             .first = 0x400000, .stride = 0x10000},
            {.bank_first = 0x3E, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
             .first = 0x7E8000, .stride = 0x10000},
            {.bank_first = 0x80, .bank_last = 0xBF, .offset = 0x8000, .span = 0x8000,
             .first = 0x008000, .stride = 0x10000, .mirror = true},
            {.bank_first = 0x00, .bank_last = 0x3D, .offset = 0x8000, .span = 0x8000,
             .first = 0x408000, .stride = 0x10000, .mirror = true},
        },
        // A0-BF: boards decode the RAM at 80-BF, or at A0-BF only (the S-RTC's board).
        .save_ram = {.bank_first = 0xA0, .bank_last = 0xBF, .offset = 0x6000, .span = 0x2000,
                     .first = 0, .stride = 0x2000},
    },
    {
        // SA-1 boards at power-on: the SA-1's bank registers hold 0 to 3, so C0-FF show the first
        // 4 MiB whole banks in order, and 00-3F and 80-BF their LoROM view, 1 MiB a quarter of
        // banks (00-1F the first, 20-3F the second, 80-9F the third, A0-BF the fourth). The
        // BW-RAM that holds the save sits at 40-43.
        .name = "SA-1", .mode = 0x3, .header_offset = 0x7FC0, .rom_limit = 0x400000,
        .rom_window_count = 3,
        .rom = {
            {.bank_first = 0xC0, .bank_last = 0xFF, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000},
            {.bank_first = 0x00, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000, .mirror = true},
            {.bank_first = 0x80, .bank_last = 0xBF, .offset = 0x8000, .span = 0x8000,
             .first = 0x200000, .stride = 0x8000, .mirror = true},
        },
        .save_ram = {.bank_first = 0x40, .bank_last = 0x43, .offset = 0x0000, .span = 0x10000,
                     .first = 0, .stride = 0x10000},
        .chip = 0x3,
        // The S-CPU's writes to BW-RAM are lost until SBWE ($2226) has bit 7 set; 0 at power-on.
        .save_ram_unlock = {.count = 1, .writes = {{.address = 0x2226, .value = 0x80, .power_on = 0x00}},
                            .shows = "its battery RAM open to writes"},
    },
    {
        // S-DD1 boards at power-on: its bank registers hold 0 to 3, so C0-FF show the first 4 MiB
        // whole banks in order; 00-3F and 80-BF both show the first 2 MiB as LoROM. A larger
        // ROM (6 MiB, the largest a game has) shows the rest only after a register write: each
        // further megabyte in C0-CF once $4804 (0 at power-on) holds its number. The map puts
        // those megabytes at 40-6F, which the board leaves undecoded, so that the game reads in
        // order; the three bits of the registers would reach an eighth megabyte, which no game
        // has and no bank is left for. The battery RAM as LoROM's.
        .name = "S-DD1", .mode = 0x2, .header_offset = 0x7FC0, .rom_limit = 0x800000,
        .rom_window_count = 4,
        .rom = {
            {.bank_first = 0xC0, .bank_last = 0xFF, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000},
            {.bank_first = 0x40, .bank_last = 0x6F, .offset = 0x0000, .span = 0x10000,
             .first = 0x400000, .stride = 0x10000},
            {.bank_first = 0x00, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000, .mirror = true},
            {.bank_first = 0x80, .bank_last = 0xBF, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000, .mirror = true},
        },
        .save_ram = {.bank_first = 0x70, .bank_last = 0x7D, .offset = 0x0000, .span = 0x8000,
                     .first = 0, .stride = 0x8000},
        .chip = 0x4,
        .power_on_reach = 0x400000,
        .chip_part_count = 3,
        .chip_parts = {
            {.address = 0x400000, .length = 0x100000, .shown_at = 0xC00000,
             .writes = {.count = 1, .writes = {{.address = 0x4804, .value = 4, .power_on = 0}},
                        .shows = "ROM megabyte 4 in banks C0-CF"}},
            {.address = 0x500000, .length = 0x100000, .shown_at = 0xC00000,
             .writes = {.count = 1, .writes = {{.address = 0x4804, .value = 5, .power_on = 0}},
                        .shows = "ROM megabyte 5 in banks C0-CF"}},
            {.address = 0x600000, .length = 0x100000, .shown_at = 0xC00000,
             .writes = {.count = 1, .writes = {{.address = 0x4804, .value = 6, .power_on = 0}},
                        .shows = "ROM megabyte 6 in banks C0-CF"}},
        },
    },
    {
        // SPC7110 boards: the game file is the program ROM (its first megabyte, whole banks at
        // C0-CF and their upper halves at 00-0F/80-8F, the header at FFC0) then the data ROM,
        // which the chip pages a megabyte at a time into D0-DF by $4831 (0 at power-on), taken
        // modulo the size $4834 states (0, one megabyte, at power-on; 2, four, the most a game
        // has: a smaller data ROM repeats in the pages beyond it). The map puts the data ROM's
        // megabytes at 40-7F, which the board leaves undecoded, so that the game reads in order.
        // The battery RAM answers at 00-3F/80-BF:6000-7FFF only while $4830 bit 7 enables it.
        .name = "SPC7110", .mode = 0xA, .header_offset = 0xFFC0, .rom_limit = 0x800000,
        .rom_window_count = 4,
        .rom = {
            {.bank_first = 0xC0, .bank_last = 0xCF, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000},
            {.bank_first = 0x40, .bank_last = 0x7F, .offset = 0x0000, .span = 0x10000,
             .first = 0x100000, .stride = 0x10000},
            {.bank_first = 0x00, .bank_last = 0x0F, .offset = 0x8000, .span = 0x8000,
             .first = 0x008000, .stride = 0x10000, .mirror = true},
            {.bank_first = 0x80, .bank_last = 0x8F, .offset = 0x8000, .span = 0x8000,
             .first = 0x008000, .stride = 0x10000, .mirror = true},
        },
        .save_ram = {.bank_first = 0x30, .bank_last = 0x3F, .offset = 0x6000, .span = 0x2000,
                     .first = 0, .stride = 0x2000},
        // No cartridge type nibble of its own: sampled only where the map byte names it.
        .chip = 0xA,
        .save_ram_unlock = {.count = 1, .writes = {{.address = 0x4830, .value = 0x80, .power_on = 0x00}},
                            .shows = "its battery RAM enabled"},
        .power_on_reach = 0x100000,
        .chip_part_count = 5,
        .chip_parts = {
            {.address = 0x400000, .length = 0x100000, .shown_at = 0xD00000,
             .writes = {.count = 2, .writes = {{.address = 0x4834, .value = 2, .power_on = 0},
                                               {.address = 0x4831, .value = 0, .power_on = 0}},
                        .shows = "data ROM megabyte 0 in banks D0-DF"}},
            {.address = 0x500000, .length = 0x100000, .shown_at = 0xD00000,
             .writes = {.count = 2, .writes = {{.address = 0x4834, .value = 2, .power_on = 0},
                                               {.address = 0x4831, .value = 1, .power_on = 0}},
                        .shows = "data ROM megabyte 1 in banks D0-DF"}},
            {.address = 0x600000, .length = 0x100000, .shown_at = 0xD00000,
             .writes = {.count = 2, .writes = {{.address = 0x4834, .value = 2, .power_on = 0},
                                               {.address = 0x4831, .value = 2, .power_on = 0}},
                        .shows = "data ROM megabyte 2 in banks D0-DF"}},
            {.address = 0x700000, .length = 0x100000, .shown_at = 0xD00000,
             .writes = {.count = 2, .writes = {{.address = 0x4834, .value = 2, .power_on = 0},
                                               {.address = 0x4831, .value = 3, .power_on = 0}},
                        .shows = "data ROM megabyte 3 in banks D0-DF"}},
            {.address = 0x306000, .length = 0x2000, .shown_at = 0x306000,
             .writes = {.count = 1, .writes = {{.address = 0x4830, .value = 0x80, .power_on = 0x00}},
                        .shows = "its battery RAM enabled"},
             .save_ram = true},
        },
    },
    {
        // Super FX boards (GSU-1 and GSU-2): the game in order as whole banks at 40-5F (2 MiB),
        // and as LoROM at 8000-FFFF of 00-3F; GSU-2 boards leave 80-FF unwired, so the LoROM
        // map finds nothing there. Their headers' map byte is LoROM's: the bus tells them apart.
        // The RAM the GSU shares, battery-backed on some, at 70-71.
        .name = "SuperFX", .mode = kNoMode, .header_offset = 0x7FC0, .rom_limit = 0x200000,
        .rom_window_count = 2,
        .rom = {
            {.bank_first = 0x40, .bank_last = 0x5F, .offset = 0x0000, .span = 0x10000,
             .first = 0x000000, .stride = 0x10000},
            {.bank_first = 0x00, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000, .mirror = true},
        },
        .save_ram = {.bank_first = 0x70, .bank_last = 0x71, .offset = 0x0000, .span = 0x10000,
                     .first = 0, .stride = 0x10000},
        .chip = 0x1,
    },
    {
        // The BS-X slotted "special LoROM" boards: three 1 MiB parts as LoROM, 00-1F the first,
        // 20-3F the second (again at A0-BF), 80-9F the third; the memory pack's slot above.
        // Their map byte is LoROM's: the bus tells them apart. The RAM as LoROM's.
        .name = "BSX-LoROM", .mode = kNoMode, .header_offset = 0x7FC0, .rom_limit = 0x400000,
        .rom_window_count = 3,
        .rom = {
            {.bank_first = 0x00, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
             .first = 0x000000, .stride = 0x8000},
            {.bank_first = 0x80, .bank_last = 0x9F, .offset = 0x8000, .span = 0x8000,
             .first = 0x200000, .stride = 0x8000},
            {.bank_first = 0xA0, .bank_last = 0xBF, .offset = 0x8000, .span = 0x8000,
             .first = 0x100000, .stride = 0x8000, .mirror = true},
        },
        .save_ram = {.bank_first = 0x70, .bank_last = 0x7D, .offset = 0x0000, .span = 0x8000,
                     .first = 0, .stride = 0x8000},
    },
};

const std::span<const MemoryMap> memory_maps = map_rows;
const int kMapCount = int(std::size(map_rows));

namespace {

// One sector of the bus: what each sampled piece of evidence compares.
constexpr uint32_t kSampleSize = 512;
// Banks sampled over each mirror window: its first, its last and two between.
constexpr uint32_t kMirrorSamples = 4;
// The ROM offset every map shows in another place than offset 0: the next bank on LoROM
// (80:8000 against 81:8000), the upper half of the first bank on HiROM and ExHiROM (C0:0000
// against C0:8000).
constexpr uint32_t kApartOffset = 0x8000;

uint32_t bank_count(const BusWindow& window)
{
    return uint32_t(window.bank_last - window.bank_first + 1);
}

uint32_t window_address(const BusWindow& window, uint32_t bank_index, uint32_t within)
{
    return (window.bank_first + bank_index) * 0x10000 + window.offset + within;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_name(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

} // namespace

int map_for_byte(uint8_t map_byte)
{
    if ((map_byte & 0xE0) != 0x20)
        return -1;
    for (int i = 0; i < kMapCount; ++i)
        if ((map_byte & 0x0F) == memory_maps[i].mode)
            return i;
    return -1;
}

int map_for_name(const char* name)
{
    for (int i = 0; i < kMapCount; ++i)
        if (same_name(name, memory_maps[i].name))
            return i;
    return -1;
}

bool map_byte_fast(uint8_t map_byte)
{
    return map_byte & 0x10;
}

uint32_t rom_bus_address(const MemoryMap& map, uint32_t offset, uint32_t* run)
{
    if (offset >= map.rom_limit) {
        *run = 0;
        return kBusSize;
    }
    uint32_t next = map.rom_limit;
    for (int i = 0; i < map.rom_window_count; ++i) {
        const BusWindow& window = map.rom[i];
        if (window.mirror)
            continue;
        if (offset < window.first) {
            next = std::min(next, window.first);
            continue;
        }
        const uint32_t bank_index = (offset - window.first) / window.stride;
        const uint32_t within = (offset - window.first) % window.stride;
        if (bank_index >= bank_count(window))
            continue;
        if (within < window.span) {
            *run = std::min(window.span - within, map.rom_limit - offset);
            return window_address(window, bank_index, within);
        }
        if (bank_index + 1 < bank_count(window))
            next = std::min(next, window.first + (bank_index + 1) * window.stride);
    }
    *run = next - offset;
    return kBusSize;
}

uint32_t header_copy_address(const MemoryMap& map)
{
    uint32_t run;
    const uint32_t at = rom_bus_address(map, map.header_offset, &run);
    return run >= kHeaderAndVectors ? at : kBusSize;
}

bool mirrors_agree(Bus& bus, const MemoryMap& map)
{
    for (int i = 0; i < map.rom_window_count; ++i) {
        const BusWindow& window = map.rom[i];
        if (!window.mirror)
            continue;
        // A sector at the start of banks spread over the mirror, against the run that shows
        // the same offsets: a wrong map disagrees in most banks, so a few tell.
        const uint32_t banks = bank_count(window);
        for (uint32_t sample = 0; sample < kMirrorSamples; ++sample) {
            const uint32_t bank = sample * (banks - 1) / (kMirrorSamples - 1);
            uint32_t run;
            const uint32_t shown = rom_bus_address(map, window.first + bank * window.stride, &run);
            run = std::min({run, window.span, kSampleSize});
            if (shown == kBusSize || run == 0)
                continue;
            const uint8_t* original = bus_bytes(bus, shown, run);
            if (!bytes_alike(original, bus_bytes(bus, window_address(window, bank, 0), run), run))
                return false;
        }
    }
    return true;
}

bool offsets_kept_apart(Bus& bus, const MemoryMap& map)
{
    uint32_t run_first, run_second;
    const uint32_t first = rom_bus_address(map, 0, &run_first);
    const uint32_t second = rom_bus_address(map, kApartOffset, &run_second);
    const uint32_t run = std::min({run_first, run_second, kSampleSize});
    if (first == kBusSize || second == kBusSize || run == 0)
        return true;
    const uint8_t* shown_first = bus_bytes(bus, first, run);
    const uint8_t* shown_second = bus_bytes(bus, second, run);
    // A sector of one byte throughout (blank ROM) proves nothing either way.
    return bytes_uniform(shown_first, run) || !bytes_alike(shown_first, shown_second, run);
}

std::vector<BusRange> save_ram_ranges(const MemoryMap& map, uint32_t size)
{
    return save_ram_ranges(map.save_ram, size);
}

const MemoryMap* chip_parts_needed(const RomHeader& header)
{
    const int named = map_for_header(header);
    if (named < 0)
        return nullptr;
    const MemoryMap& map = memory_maps[named];
    for (int i = 0; i < map.chip_part_count; ++i)
        if (map.chip_parts[i].save_ram ? save_ram_size(header) > 0 : header_rom_size(header) > map.power_on_reach)
            return &map;
    return nullptr;
}

int chip_part_at(const MemoryMap& map, uint32_t address, uint32_t* next)
{
    *next = kBusSize;
    for (int i = 0; i < map.chip_part_count; ++i) {
        const ChipPart& part = map.chip_parts[i];
        if (address >= part.address && address < part.address + part.length)
            return i;
        if (part.address > address)
            *next = std::min(*next, part.address);
    }
    return -1;
}
