// Whether a battery RAM answers in its window, judged the same for a save backed up through the
// reader and for the save file made from a dump: the open bus, or the ROM shown again, is no RAM.
#include "rom.h"

#include <algorithm>

namespace {

// A byte in this many may have read unsteadily and still count as the pattern it breaks: reads
// through dirty contacts flip a few bytes, while a RAM that holds real data differs from the
// open bus or the ROM in nearly every byte.
constexpr uint32_t kForgivenShare = 32;

bool nearly(uint32_t differing, uint32_t length)
{
    return differing <= length / kForgivenShare;
}

// The bytes of ram (length bytes, shown from address on) that are not the open bus's value there.
uint32_t not_open_bus(const uint8_t* ram, uint32_t address, uint32_t length)
{
    uint32_t differing = 0;
    for (uint32_t i = 0; i < length; ++i)
        differing += ram[i] != uint8_t((address + i) >> 8);
    return differing;
}

} // namespace

SaveRamShows judge_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, const uint8_t* ram)
{
    const std::vector<BusRange> ranges = save_ram_ranges(map, size);
    uint32_t differing = 0, offset = 0;
    for (const BusRange& range : ranges) {
        differing += not_open_bus(ram + offset, range.address, range.length);
        offset += range.length;
    }
    if (nearly(differing, size))
        return SaveRamShows::OpenBus;
    const uint8_t first = ram[0];
    const auto other_values = uint32_t(std::count_if(ram, ram + size, [&](uint8_t b) { return b != first; }));
    if (nearly(other_values, size))
        return SaveRamShows::OneValue;
    // A board that leaves A15 undecoded shows the ROM of bank:8000 again at bank:0000.
    const BusRange window = ranges[0];
    if ((window.address & 0xFFFF) >= 0x8000)
        return SaveRamShows::Ram;
    const uint8_t* beside = bus_bytes(bus, window.address + 0x8000, window.length);
    differing = 0;
    for (uint32_t i = 0; i < window.length; ++i)
        differing += ram[i] != beside[i];
    return nearly(differing, window.length) ? SaveRamShows::Rom : SaveRamShows::Ram;
}

std::string save_ram_problem(SaveRamShows shows, const MemoryMap& map, uint8_t value)
{
    const std::string window = bus_address_text(save_ram_ranges(map, 1)[0].address);
    switch (shows) {
    case SaveRamShows::OpenBus:
        return "no battery RAM answers at " + window +
               " (each byte there reads as the high byte of its own address: the open bus)";
    case SaveRamShows::Rom:
        return "no battery RAM answers at " + window + " (it shows the same bytes as the ROM 0x8000 further on)";
    case SaveRamShows::OneValue:
        return "the battery RAM reads " + hex_number(value, 2) + " throughout: a cleared RAM, or none answering";
    case SaveRamShows::Ram:
        break;
    }
    return "";
}
