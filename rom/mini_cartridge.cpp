// The Sufami Turbo adapter's mini-cartridges: each slot's own header, which names its title and
// the size of its RAM, and the window the adapter shows that RAM through.
#include "mini_cartridge.h"

#include "bus.h"
#include "header.h"
#include "maps.h"

#include <algorithm>
#include <cstring>

namespace {

// The mini-cartridge header at its ROM offset 0 (the public descriptions of the Sufami Turbo's
// mini-cartridges agree on it): the maker's mark, the title (14 bytes at 0x10), the ROM size in
// 128 KiB units at 0x36 and the RAM size in 2 KiB units at 0x37.
constexpr char kMark[] = "BANDAI SFC-ADX";
constexpr uint32_t kMarkLength = sizeof kMark - 1;
constexpr uint32_t kTitleAt = 0x10;
constexpr uint32_t kTitleLength = 14;
constexpr uint32_t kRomSizeAt = 0x36;
constexpr uint32_t kRamSizeAt = 0x37;
constexpr uint32_t kHeaderLength = 0x40;

// Slot A's ROM at 20-3F:8000-FFFF and RAM at 60-63:8000-FFFF, slot B's at 40-5F and 70-73: only
// where every source agrees (some also put the RAM over 60-6F and 70-7D).
constexpr uint32_t kSlotRom[2] = {0x208000, 0x408000};
constexpr BusWindow kSlotRam[2] = {
    {.bank_first = 0x60, .bank_last = 0x63, .offset = 0x8000, .span = 0x8000, .first = 0, .stride = 0x8000},
    {.bank_first = 0x70, .bank_last = 0x73, .offset = 0x8000, .span = 0x8000, .first = 0, .stride = 0x8000},
};

} // namespace

MiniCartridge read_mini_cartridge(Bus& bus, int slot)
{
    const uint8_t* header = bus_bytes(bus, kSlotRom[slot], kHeaderLength);
    MiniCartridge mini;
    if (std::memcmp(header, kMark, kMarkLength) != 0)
        return mini;
    mini.present = true;
    // Read as a cartridge's title is: its katakana as such, its padding dropped.
    RomHeader title_only{};
    std::fill(std::begin(title_only.title), std::end(title_only.title), uint8_t(' '));
    std::copy(header + kTitleAt, header + kTitleAt + kTitleLength, title_only.title);
    mini.title = title_text(title_only);
    mini.rom_size = header[kRomSizeAt] * 0x20000u;
    mini.ram_size = header[kRamSizeAt] * 0x800u;
    return mini;
}

const BusWindow& slot_ram_window(int slot)
{
    return kSlotRam[slot];
}

uint32_t slot_ram_capacity()
{
    return (kSlotRam[0].bank_last - kSlotRam[0].bank_first + 1) * kSlotRam[0].span;
}
