// The cartridges a cartridge holds in slots of its own (a Sufami Turbo adapter's mini-cartridges,
// a BS-X cartridge's memory pack): which slots it has, where the bus shows each and how large the
// cartridge in it is. Both show on the bus without any write, so a dump holds them whole.
#include "slots.h"

#include "bus.h"
#include "compare.h"
#include "header.h"
#include "hex.h"
#include "maps.h"
#include "save_ram.h"
#include "verdict.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The Sufami Turbo's header, at offset 0 of the adapter's ROM and of each mini-cartridge's (public
// documentation of the mini-cartridge header): the id, then at 0x10 the title, which on the
// adapter's own ROM is its own; the mini-cartridge's ROM size at 0x36 in 128 KiB units.
constexpr char kSufamiId[] = "BANDAI SFC-ADX";
constexpr char kAdapterTitle[] = "SFC-ADX BACKUP";
constexpr uint32_t kSufamiTitleAt = 0x10;
constexpr uint32_t kMiniSizeAt = 0x36;
constexpr uint32_t kMiniSizeUnit = 128 * KiB;

// The smallest cartridge a slot holds (a mini-cartridge's size unit, and below any pack), and
// where an empty slot is told: the first bank's run, which a ROM fills with its header and code.
constexpr uint32_t kSmallestSlotRom = 128 * KiB;
constexpr uint32_t kSilenceLooked = 32 * KiB;

// Sectors compared between two halves of a slot's window: spread over the half, a repeat shows
// in all of them and other data in hardly any.
constexpr uint32_t kHalfSamples = 8;
constexpr uint32_t kSampleSize = 512;

// The adapter's slots (BANDAI-PT-923): the mini-cartridges' ROM as LoROM, slot A at 20-3F, slot B
// at 40-5F (the banks every source agrees on).
const CartridgeSlot sufami_slots[] = {
    {"slot A", "-slot-a.st", {.bank_first = 0x20, .bank_last = 0x3F, .offset = 0x8000, .span = 0x8000,
                              .first = 0, .stride = 0x8000}, true},
    {"slot B", "-slot-b.st", {.bank_first = 0x40, .bank_last = 0x5F, .offset = 0x8000, .span = 0x8000,
                              .first = 0, .stride = 0x8000}, true},
};

// The BS-X boards' pack slot: linear over C0-EF on the special LoROM boards (BSC-1A5M-02,
// BSC-1A7M-01/10), whole banks at E0-FF on the HiROM ones (BSC-1J3M-01, BSC-1J5M-01), which also
// show it at 60-7D, where 7E-7F cut it short.
constexpr CartridgeSlot bsx_lorom_pack = {
    "memory pack", "-pack.bs",
    {.bank_first = 0xC0, .bank_last = 0xEF, .offset = 0, .span = 0x10000, .first = 0, .stride = 0x10000}, false};
constexpr CartridgeSlot bsx_hirom_pack = {
    "memory pack", "-pack.bs",
    {.bank_first = 0xE0, .bank_last = 0xFF, .offset = 0, .span = 0x10000, .first = 0, .stride = 0x10000}, false};

// The HiROM pack slot's banks, and where a HiROM board without one shows the ROM they would mirror.
constexpr uint32_t kHiRomPackSlot = 0xE00000;
constexpr uint32_t kHiRomRom = 0xC00000;

// How far each slotted board's own ROM reaches through its map: the Sufami Turbo adapter decodes
// its ROM at 00-1F only (1 MiB of LoROM), the BS-X HiROM boards theirs at C0-DF (2 MiB); the
// slots' cartridges lie beyond. The BS-X LoROM map shows the board's own ROM alone already.
constexpr uint32_t kAdapterReach = 1 * MiB;
constexpr uint32_t kHiRomSlottedReach = 2 * MiB;

enum class Slotted { None, Sufami, BsxLoRom, BsxHiRom };

uint32_t capacity(const CartridgeSlot& slot)
{
    return uint32_t(slot.window.bank_last - slot.window.bank_first + 1) * slot.window.span;
}

std::string size_words(uint32_t bytes)
{
    return bytes % MiB == 0 ? std::to_string(bytes / MiB) + " MiB" : std::to_string(bytes / KiB) + " KiB";
}

bool adapter_rom(Bus& bus)
{
    const uint8_t* start = bus_bytes(bus, 0x008000, kSufamiTitleAt + sizeof kAdapterTitle);
    return std::memcmp(start, kSufamiId, sizeof kSufamiId - 1) == 0 &&
           std::memcmp(start + kSufamiTitleAt, kAdapterTitle, sizeof kAdapterTitle - 1) == 0;
}

// Whether banks E0-FF show what a HiROM board mirrors there, judged from a sector of four banks.
bool hirom_mirrors_pack_slot(Bus& bus)
{
    for (uint32_t bank = 0; bank < 0x20; bank += 8) {
        const uint32_t within = bank * 0x10000;
        if (!bytes_alike(bus_bytes(bus, kHiRomPackSlot + within, kSampleSize),
                         bus_bytes(bus, kHiRomRom + within, kSampleSize), kSampleSize))
            return false;
    }
    return true;
}

// The bus address of the slot's ROM offset (below its capacity).
uint32_t slot_address(const CartridgeSlot& slot, uint32_t offset)
{
    return (slot.window.bank_first + offset / slot.window.span) * 0x10000 + slot.window.offset +
           offset % slot.window.span;
}

const uint8_t* slot_bytes(Bus& bus, const CartridgeSlot& slot, uint32_t offset, uint32_t length)
{
    return bus_bytes(bus, slot_address(slot, offset), length);
}

// Whether the slot's bytes from offset on, length of them, show nothing: the open bus, or one
// value throughout.
bool silent(Bus& bus, const CartridgeSlot& slot, uint32_t offset, uint32_t length)
{
    for (uint32_t at = offset; at < offset + length; at += slot.window.span) {
        const uint32_t run = std::min(slot.window.span, offset + length - at);
        const uint8_t* bytes = slot_bytes(bus, slot, at, run);
        if (!reads_open_bus(bytes, slot_address(slot, at), run) && !bytes_uniform(bytes, run))
            return false;
    }
    return true;
}

// Whether the half of the slot from half on repeats the one below it, or shows nothing, in every
// sampled sector: the cartridge ends at half.
bool ends_at(Bus& bus, const CartridgeSlot& slot, uint32_t half)
{
    bool repeats = true;
    bool quiet = true;
    for (uint32_t i = 0; i < kHalfSamples; ++i) {
        const uint32_t at = i * (half / kHalfSamples);
        const uint8_t* upper = slot_bytes(bus, slot, half + at, kSampleSize);
        repeats = repeats && bytes_alike(upper, slot_bytes(bus, slot, at, kSampleSize), kSampleSize);
        quiet = quiet && (reads_open_bus(upper, slot_address(slot, half + at), kSampleSize) ||
                          bytes_uniform(upper, kSampleSize));
    }
    return repeats || quiet;
}

// The size the mini-cartridge's header states, 0 when it names no mini-cartridge or states no
// size the slot can show.
uint32_t mini_cartridge_stated(Bus& bus, const CartridgeSlot& slot)
{
    const uint8_t* header = slot_bytes(bus, slot, 0, kMiniSizeAt + 1);
    if (std::memcmp(header, kSufamiId, sizeof kSufamiId - 1) != 0 ||
        std::memcmp(header + kSufamiTitleAt, kAdapterTitle, sizeof kAdapterTitle - 1) == 0)
        return 0;
    const uint32_t stated = header[kMiniSizeAt] * kMiniSizeUnit;
    return stated && std::has_single_bit(stated) && stated <= capacity(slot) ? stated : 0;
}

// Which slotted board the bus shows, read through map: the Sufami Turbo adapter (its ROM opens
// with the adapter's id and title); a BS-X board, by the BS-X LoROM map, or a HiROM game the
// header states at 2 MiB at the most whose banks E0-FF show no mirror of it. A HiROM cartridge
// on a flash part larger than its game shows the part's erased rest there, and is taken for a
// BS-X board with its pack slot empty: what the report says of it then holds all the same.
Slotted slotted(Bus& bus, const RomHeader& header, int map)
{
    if (map == map_for_name("LoROM") && adapter_rom(bus))
        return Slotted::Sufami;
    if (map == map_for_name("BSX-LoROM"))
        return Slotted::BsxLoRom;
    const uint32_t stated = header_rom_size(header);
    if (map == map_for_name("HiROM") && stated && stated <= kHiRomSlottedReach && !hirom_mirrors_pack_slot(bus))
        return Slotted::BsxHiRom;
    return Slotted::None;
}

} // namespace

MemoryMap map_of_own_rom(Bus& bus, const RomHeader& header, int map)
{
    MemoryMap own = memory_maps[map];
    const Slotted board = slotted(bus, header, map);
    if (board == Slotted::Sufami)
        own.rom_limit = kAdapterReach;
    if (board == Slotted::BsxHiRom)
        own.rom_limit = kHiRomSlottedReach;
    return own;
}

std::vector<CartridgeSlot> cartridge_slots(Bus& bus, const DumpAnalysis& analysis)
{
    if (analysis.map < 0)
        return {};
    switch (slotted(bus, analysis.header, analysis.map)) {
    case Slotted::Sufami:
        return {std::begin(sufami_slots), std::end(sufami_slots)};
    case Slotted::BsxLoRom:
        return {bsx_lorom_pack};
    case Slotted::BsxHiRom:
        return {bsx_hirom_pack};
    case Slotted::None:
        break;
    }
    return {};
}

SlotSize find_slot_size(Bus& bus, const CartridgeSlot& slot)
{
    if (silent(bus, slot, 0, kSilenceLooked))
        return {0, "nothing answers at " + bus_address_text(slot_address(slot, 0)) +
                       " (the open bus, or one value throughout)"};
    const uint32_t most = std::bit_floor(capacity(slot));
    if (slot.mini_cartridge) {
        const uint32_t stated = mini_cartridge_stated(bus, slot);
        // Trusted where the data neither repeats within the size stated nor goes on beyond it.
        if (stated && !(stated > kSmallestSlotRom && ends_at(bus, slot, stated / 2)) &&
            (stated == most || ends_at(bus, slot, stated)))
            return {stated, "its header states " + size_words(stated)};
    }
    uint32_t size = most;
    while (size > kSmallestSlotRom && ends_at(bus, slot, size / 2))
        size /= 2;
    return {size, "the data " + std::string(size < most ? "repeats or ends from " + size_words(size) + " on"
                                                        : "fills the slot's " + size_words(size))};
}

std::vector<BusRange> slot_ranges(const CartridgeSlot& slot, uint32_t size)
{
    return save_ram_ranges(slot.window, size);
}

void extract_slot(Bus& bus, const CartridgeSlot& slot, uint32_t size, uint8_t* out)
{
    for (const BusRange& range : slot_ranges(slot, size)) {
        std::memcpy(out, bus_bytes(bus, range.address, range.length), range.length);
        out += range.length;
    }
}
