// The ROM's real size as a map shows it: where the bus repeats the way boards mirror a smaller
// ROM. It walks the map's runs in place and copies nothing.
#include "extraction.h"

#include "bus.h"
#include "compare.h"
#include "maps.h"
#include "shown_runs.h"

#include <algorithm>
#include <bit>

namespace {

// Smaller than any ROM chip: below this a region is taken whole.
constexpr uint32_t kSmallestRom = 0x8000;
// Beyond the stated size, the sectors compared at each doubling to see whether the bus mirrors.
constexpr uint32_t kMirrorSamples = 4;
// The sectors read to tell whether a stretch beyond the mirrors' end holds any ROM at all.
constexpr uint32_t kSilenceSamples = 4;

// Whether two ROM ranges of length bytes hold the same data (bytes_alike) wherever the bus shows
// both.
bool rom_ranges_alike(Bus& bus, const MemoryMap& map, uint32_t a, uint32_t b, uint32_t length)
{
    return for_each_shown_run(map, a, length, [&](uint32_t at_a, uint32_t done, uint32_t run_a) {
        // Where b's runs break differently, a's run is compared piece by piece.
        return for_each_shown_run(map, b + done, run_a, [&](uint32_t at_b, uint32_t within, uint32_t run) {
            // The view outlives both fetches, so the first run stays valid while the second comes.
            const uint8_t* shown_a = bus_bytes(bus, at_a + within, run);
            return bytes_alike(shown_a, bus_bytes(bus, at_b, run), run);
        });
    });
}

// Whether the bus shows a ROM range as one value throughout (bytes_uniform).
bool rom_range_uniform(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    const uint8_t* first_sector = nullptr;
    uint32_t sector = 0;
    return for_each_shown_run(map, first, length, [&](uint32_t at, uint32_t, uint32_t run) {
        const uint8_t* shown = bus_bytes(bus, at, run);
        if (!first_sector) {
            first_sector = shown;
            sector = std::min(run, kComparedSector);
        }
        return bytes_uniform(shown, run) && bytes_alike(shown, first_sector, std::min(run, sector));
    });
}

// The real size of the ROM data a region of `length` bytes (a power of two) from `first` holds:
// a mirrored half repeats the first; otherwise the first half is data and the second holds the
// rest, mirrored within it the same way.
uint32_t region_real_size(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    if (length <= kSmallestRom)
        return length;
    const uint32_t half = length / 2;
    if (rom_ranges_alike(bus, map, first, first + half, half) &&
        !rom_range_uniform(bus, map, first, half))
        return region_real_size(bus, map, first, half);
    return half + region_real_size(bus, map, first + half, half);
}

// Whether the upper half of the first `length` ROM bytes repeats the lower, judged from sectors
// spread over its first `stated` bytes against the stated ROM's own, which is read anyway: beyond
// the stated size only samples are read.
bool upper_half_mirrors(Bus& bus, const MemoryMap& map, uint32_t length, uint32_t stated)
{
    for (uint32_t sample = 0; sample < kMirrorSamples; ++sample) {
        const uint32_t at = sample * (stated / kMirrorSamples);
        if (!rom_ranges_alike(bus, map, length / 2 + at, at, kComparedSector))
            return false;
    }
    return true;
}

// What one sector of ROM offsets shows: OpenBus when it reads its address's high byte, Blank
// when one value, Mirror when ROM answers there (or the map shows none of it: no evidence).
RomEnd sector_silence(Bus& bus, const MemoryMap& map, uint32_t at)
{
    uint32_t run;
    const uint32_t address = rom_bus_address(map, at, &run);
    if (address == kBusSize || run < kComparedSector)
        return RomEnd::Mirror;
    const uint8_t* bytes = bus_bytes(bus, address, kComparedSector);
    if (reads_open_bus(bytes, address, kComparedSector))
        return RomEnd::OpenBus;
    return bytes_uniform(bytes, kComparedSector) ? RomEnd::Blank : RomEnd::Mirror;
}

// What a stretch of ROM offsets shows where no ROM answers, judged from a few sectors spread
// over it and its last (where vectors and tables end a bank): OpenBus when each reads its
// address's high byte, Blank when each reads that or one value, else Mirror (ROM answers).
RomEnd silence(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t length)
{
    bool open_bus = true;
    for (uint32_t sample = 0; sample <= kSilenceSamples; ++sample) {
        const uint32_t at = sample < kSilenceSamples ? first + sample * (length / kSilenceSamples)
                                                     : first + length - kComparedSector;
        const RomEnd kind = sector_silence(bus, map, at);
        if (kind == RomEnd::Mirror)
            return kind;
        open_bus = open_bus && kind == RomEnd::OpenBus;
    }
    return open_bus ? RomEnd::OpenBus : RomEnd::Blank;
}

// The real size of the ROM answering in [first, end): a power-of-two stretch as the mirrors show
// it; any other is a whole chip of its largest power of two, then the rest.
uint32_t size_within(Bus& bus, const MemoryMap& map, uint32_t first, uint32_t end)
{
    const uint32_t length = end - first;
    if (std::has_single_bit(length))
        return region_real_size(bus, map, first, length);
    const uint32_t part = std::bit_floor(length);
    return part + size_within(bus, map, first + part, end);
}

// Whether the bus from `size` on repeats the ROM's last power-of-two piece, as a board shows a
// chip of that size again: then one-valued bytes before `size` lie within the chip, the game's
// padding. Only samples holding ROM count; silence repeated proves nothing.
bool chip_repeats(Bus& bus, const MemoryMap& map, uint32_t size)
{
    const uint32_t piece = size & (~size + 1);
    if (size + piece > map.rom_limit)
        return false;
    bool seen = false;
    for (uint32_t sample = 0; sample < kMirrorSamples; ++sample) {
        const uint32_t at = size - piece + sample * (piece / kMirrorSamples);
        if (sector_silence(bus, map, at) != RomEnd::Mirror)
            continue;
        if (!rom_ranges_alike(bus, map, at, at + piece, kComparedSector))
            return false;
        seen = true;
    }
    return seen;
}

// The size as the mirrors alone show it.
uint32_t mirrored_size(Bus& bus, const MemoryMap& map, uint32_t stated)
{
    const uint32_t start = stated >= kSmallestRom ? std::min(std::bit_floor(stated), map.rom_limit)
                                                  : map.rom_limit;
    // Blank ROM mirrors anything: only the whole walk can tell its size.
    if (start < map.rom_limit && rom_range_uniform(bus, map, 0, start))
        return region_real_size(bus, map, 0, map.rom_limit);
    for (uint32_t length = map.rom_limit; length > start; length /= 2)
        if (!upper_half_mirrors(bus, map, length, start))
            return length / 2 + region_real_size(bus, map, length / 2, length / 2);
    return region_real_size(bus, map, 0, start);
}

// Where the ROM stops answering beyond the stated size: the first silent stretch from there on
// (what follows it may be a RAM or registers, which no mirror explains), with its kind in *kind;
// found when none is.
uint32_t first_silence_beyond(Bus& bus, const MemoryMap& map, uint32_t stated, uint32_t found, RomEnd* kind)
{
    for (uint32_t at = stated; stated && at + kSmallestRom <= found; at += kSmallestRom) {
        *kind = silence(bus, map, at, kSmallestRom);
        if (*kind != RomEnd::Mirror)
            return at;
    }
    return found;
}

} // namespace

RomSizeFinding find_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated)
{
    const uint32_t found = mirrored_size(bus, map, stated);
    RomEnd end_kind = found < map.rom_limit ? RomEnd::Mirror : RomEnd::Limit;
    const uint32_t end = first_silence_beyond(bus, map, stated, found, &end_kind);
    // Walks back over the silent stretches before that: the open bus is never ROM, nor one value
    // beyond the stated size (the erased rest of a flash part); one value within it may be either,
    // unless the chip is seen to repeat after it.
    uint32_t sure = end, silent = end;
    RomEnd sure_kind = end_kind, silent_kind = end_kind;
    for (uint32_t at = end; at > kSmallestRom; at -= kSmallestRom) {
        const RomEnd kind = silence(bus, map, at - kSmallestRom, kSmallestRom);
        if (kind == RomEnd::Mirror)
            break;
        silent = at - kSmallestRom;
        silent_kind = kind;
        if (sure == at && (kind == RomEnd::OpenBus || (stated && silent >= stated))) {
            sure = silent;
            sure_kind = kind;
        }
    }
    const uint32_t size = sure == found ? found : size_within(bus, map, 0, sure);
    if (silent == sure || chip_repeats(bus, map, sure))
        return {size, 0, sure_kind, sure, sure_kind, sure};
    return {size, size_within(bus, map, 0, silent), sure_kind, sure, silent_kind, silent};
}

uint32_t real_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated)
{
    return find_rom_size(bus, map, stated).size;
}
