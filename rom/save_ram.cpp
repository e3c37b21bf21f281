// The battery RAM through its window: copied out in the order of a save file, and whether a RAM
// answers there, judged the same for a save backed up through the reader and for the save file
// made from a dump: the open bus, or the ROM shown again, is no RAM.
#include "rom.h"

#include <cstring>

SaveRamShows judge_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, const uint8_t* ram)
{
    const std::vector<BusRange> ranges = save_ram_ranges(map, size);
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
    // A board that leaves A15 undecoded shows the ROM of bank:8000 again at bank:0000.
    const BusRange window = ranges[0];
    if ((window.address & 0xFFFF) >= 0x8000)
        return SaveRamShows::Ram;
    const uint8_t* beside = bus_bytes(bus, window.address + 0x8000, window.length);
    return bytes_alike(ram, beside, window.length) ? SaveRamShows::Rom : SaveRamShows::Ram;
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

void extract_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out)
{
    for (const BusRange& range : save_ram_ranges(map, size)) {
        std::memcpy(out, bus_bytes(bus, range.address, range.length), range.length);
        out += range.length;
    }
}
