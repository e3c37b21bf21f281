// The battery RAM through its window: where the board family puts it, copied out in the order of
// a save file, and whether a RAM answers there, judged the same for a save backed up through the
// reader and for the save file made from a dump: the open bus, the ROM shown again, or one value
// throughout is no RAM to rely on.
#include "save_ram.h"

#include "bus.h"
#include "compare.h"
#include "header.h"
#include "hex.h"
#include "maps.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Chips that carry the battery RAM in a window of their own, whatever map the bus shows: the
// cartridge type's high nibble (and for the custom chips, type F?, the extended header's
// subtype), and the window: whole banks where the RAM spans them, so that a RAM larger than half
// a bank is read in its own order.
struct ChipWindow {
    uint8_t chip;
    uint8_t subtype;
    BusWindow window;
};

constexpr uint8_t kAnySubtype = 0xFF;
constexpr uint8_t kSuperFx = 0x1;
constexpr uint8_t kObc1 = 0x2;
constexpr uint8_t kSa1 = 0x3;
constexpr uint8_t kSdd1 = 0x4;
constexpr uint8_t kCustom = 0xF;
constexpr uint8_t kSt010 = 0x01;   // and the ST011
constexpr uint8_t kSt018 = 0x02;
constexpr uint8_t kSa1MapMode = 0x3;

const ChipWindow chip_windows[] = {
    // The Super FX's game pak RAM (GSU-1 and GSU-2 boards), 64 KiB a bank from 70:0000.
    {kSuperFx, kAnySubtype, {.bank_first = 0x70, .bank_last = 0x71, .offset = 0x0000, .span = 0x10000,
                             .first = 0, .stride = 0x10000}},
    // The OBC1's RAM straight at 6000-7FFF of 70-71: at 00-3F it lies behind the chip, whose
    // registers at 7FF0-7FF7 show and write the RAM through an object pointer the RAM itself
    // sets, so that a restore there would scatter bytes; 70:0000-5FFF is not decoded.
    {kObc1, kAnySubtype, {.bank_first = 0x70, .bank_last = 0x71, .offset = 0x6000, .span = 0x2000,
                          .first = 0, .stride = 0x2000}},
    // The SA-1's BW-RAM, 64 KiB a bank from 40:0000.
    {kSa1, kAnySubtype, {.bank_first = 0x40, .bank_last = 0x41, .offset = 0x0000, .span = 0x10000,
                         .first = 0, .stride = 0x10000}},
    // The S-DD1 boards' RAM over the whole of 70-73.
    {kSdd1, kAnySubtype, {.bank_first = 0x70, .bank_last = 0x71, .offset = 0x0000, .span = 0x10000,
                          .first = 0, .stride = 0x10000}},
    // The ST010's and ST011's own battery-backed data RAM, in the lower halves of 68-6F.
    {kCustom, kSt010, {.bank_first = 0x68, .bank_last = 0x6B, .offset = 0x0000, .span = 0x8000,
                       .first = 0, .stride = 0x8000}},
    // The ST018 board's RAM over the whole of 60-7D.
    {kCustom, kSt018, {.bank_first = 0x60, .bank_last = 0x61, .offset = 0x0000, .span = 0x10000,
                       .first = 0, .stride = 0x10000}},
};

// The chip the cartridge type names: its high nibble where the low one names a coprocessor (3 and
// up), or battery RAM beside one (0x32 on SA-1 boards); 0xFF for none. An SA-1 map mode names
// the SA-1 whatever the type says.
uint8_t chip_named(const RomHeader& header)
{
    if ((header.map_byte & 0xE0) == 0x20 && (header.map_byte & 0x0F) == kSa1MapMode)
        return kSa1;
    const uint8_t type = header.cartridge_type;
    return (type & 0x0F) >= 0x03 || (type & 0xF0) != 0 ? uint8_t(type >> 4) : 0xFF;
}

// The ROM offset a board that leaves A15 undecoded in the address's bank shows there: that of
// the bank's upper half through any of the map's windows, mirrors too. False where the map shows
// no ROM in that upper half.
bool rom_offset_behind(const MemoryMap& map, uint32_t address, uint32_t* offset)
{
    const uint32_t bank = address >> 16;
    const uint32_t within = (address & 0xFFFF) | 0x8000;
    for (int i = 0; i < map.rom_window_count; ++i) {
        const BusWindow& window = map.rom[i];
        if (bank < window.bank_first || bank > window.bank_last || within < window.offset ||
            within - window.offset >= window.span)
            continue;
        *offset = window.first + (bank - window.bank_first) * window.stride + within - window.offset;
        return true;
    }
    return false;
}

// Copies into out the length bytes the ROM would show from address on, were the RAM's window
// the ROM again: the ROM's own bytes, taken where the map's first window shows them (the ROM of
// rom_size bytes repeats as boards mirror it). False where the map shows no ROM there.
bool rom_behind(Bus& bus, const MemoryMap& map, uint32_t rom_size, uint32_t address, uint32_t length,
                uint8_t* out)
{
    const uint32_t repeat = std::bit_ceil(rom_size ? rom_size : map.rom_limit);
    for (uint32_t done = 0; done < length;) {
        uint32_t offset, run;
        if (!rom_offset_behind(map, address + done, &offset))
            return false;
        const uint32_t shown = rom_bus_address(map, offset % repeat, &run);
        // A15 folds each half bank onto the same ROM: a run ends with the half.
        run = std::min({run, 0x8000 - ((address + done) & 0x7FFF), length - done});
        if (shown == kBusSize || run == 0)
            return false;
        std::memcpy(out + done, bus_bytes(bus, shown, run), run);
        done += run;
    }
    return true;
}

} // namespace

const BusWindow& save_ram_window(const RomHeader& header, const MemoryMap& map)
{
    const uint8_t chip = chip_named(header);
    for (const ChipWindow& row : chip_windows)
        if (row.chip == chip && (row.subtype == kAnySubtype || row.subtype == header.chip_subtype))
            return row.window;
    return map.save_ram;
}

std::vector<BusRange> save_ram_ranges(const BusWindow& window, uint32_t size)
{
    std::vector<BusRange> ranges;
    for (uint32_t bank = 0; bank <= uint32_t(window.bank_last - window.bank_first); ++bank) {
        const uint32_t start = window.first + bank * window.stride;
        if (start >= size)
            break;
        ranges.push_back({(window.bank_first + bank) * 0x10000 + window.offset, std::min(window.span, size - start)});
    }
    return ranges;
}

SaveRamShows judge_save_ram(Bus& bus, const MemoryMap& map, uint32_t rom_size, const BusWindow& window,
                            uint32_t size, const uint8_t* ram)
{
    const std::vector<BusRange> ranges = save_ram_ranges(window, size);
    // Each judged as bytes_alike forgives a few flipped bytes: reads through dirty contacts flip
    // some, while a RAM that holds real data differs from the open bus or the ROM in nearly all.
    bool open_bus = true;
    uint32_t offset = 0;
    for (const BusRange& range : ranges) {
        open_bus = open_bus && reads_open_bus(ram + offset, range.address, range.length);
        offset += range.length;
    }
    if (open_bus)
        return SaveRamShows::OpenBus;
    if (bytes_uniform(ram, size))
        return SaveRamShows::OneValue;
    std::vector<uint8_t> rom(size);
    offset = 0;
    for (const BusRange& range : ranges) {
        if (!rom_behind(bus, map, rom_size, range.address, range.length, rom.data() + offset))
            return SaveRamShows::Ram;
        offset += range.length;
    }
    return bytes_alike(ram, rom.data(), size) ? SaveRamShows::Rom : SaveRamShows::Ram;
}

std::string save_ram_problem(SaveRamShows shows, const BusWindow& window, uint8_t value)
{
    const uint32_t address = save_ram_ranges(window, 1)[0].address;
    const std::string at = bus_address_text(address);
    switch (shows) {
    case SaveRamShows::OpenBus:
        return "no battery RAM answers at " + at +
               " (each byte there reads as the high byte of its own address: the open bus)";
    case SaveRamShows::Rom:
        return "no battery RAM answers at " + at + " (it shows the ROM again, the bytes the ROM shows at " +
               bus_address_text(address | 0x8000) + ")";
    case SaveRamShows::OneValue:
        return "the battery RAM at " + at + " reads " + hex_number(value, 2) +
               " throughout: a cleared RAM, or none answering there (an open bus of 0xFF or 0x00 reads "
               "so too), so the save is not one to rely on";
    case SaveRamShows::Ram:
        break;
    }
    return "";
}

std::string save_ram_problem(SaveRamShows shows, const MemoryMap& map, uint8_t value)
{
    return save_ram_problem(shows, map.save_ram, value);
}

void extract_save_ram(Bus& bus, const BusWindow& window, uint32_t size, uint8_t* out)
{
    for (const BusRange& range : save_ram_ranges(window, size)) {
        std::memcpy(out, bus_bytes(bus, range.address, range.length), range.length);
        out += range.length;
    }
}

void extract_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out)
{
    extract_save_ram(bus, map.save_ram, size, out);
}
