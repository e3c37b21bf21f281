// What each 4 KiB cell of the bus shows by the analysis taken: ROM, a mirror, battery RAM, open
// bus, chip registers, unread or unexplained. The picture only draws this; all judging of cells
// is here.
#include "rom.h"
#include "direct.h"
#include "report.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t kUndecided = 0xFF;

uint32_t cell_address(uint32_t cell)
{
    return cell * kCellSize;
}

// The cell at a window's bank_index, within bytes into its run.
uint32_t window_cell(const BusWindow& window, uint32_t bank_index, uint32_t within)
{
    return ((window.bank_first + bank_index) * 0x10000 + window.offset + within) / kCellSize;
}

// The memory offset a board shows for `offset` of a memory of size bytes: a power-of-two size
// repeats; any other is its largest power-of-two part and the rest, the rest repeated to fill
// the part's size again.
uint32_t shown_offset(uint32_t offset, uint32_t size)
{
    uint32_t base = 0;
    offset %= std::bit_ceil(size);
    while (offset >= size) {
        const uint32_t part = std::bit_floor(size);
        offset = (offset - part) % std::bit_ceil(size - part);
        base += part;
        size -= part;
    }
    return base + offset;
}

// The open bus read as one value: what undecoded cells read where it is not the address's high
// byte.
constexpr int kHighByte = -1;

struct Cells {
    Bus& bus;
    std::vector<uint8_t> kind;   // a CellKind, or kUndecided
    int open_value = kHighByte;  // what the bus's undecoded cells read
};

bool held(const Cells& cells, uint32_t cell)
{
    return cells.kind[cell] != uint8_t(CellKind::NotRead);
}

bool open_bus(Cells& cells, uint32_t cell)
{
    return reads_open_bus(bus_bytes(cells.bus, cell_address(cell), kCellSize), cell_address(cell),
                          kCellSize);
}

// The value a cell reads throughout, or -1 when it holds more than one.
int one_value(Cells& cells, uint32_t cell)
{
    const uint8_t* bytes = bus_bytes(cells.bus, cell_address(cell), kCellSize);
    return bytes_uniform(bytes, kCellSize) ? bytes[0] : -1;
}

// What a cell where no ROM answers shows: the open bus (its high byte, or the value undecoded
// cells read), a register's one value, or kUndecided when it holds data.
uint8_t silent_kind(Cells& cells, uint32_t cell)
{
    if (open_bus(cells, cell))
        return uint8_t(CellKind::OpenBus);
    const int value = one_value(cells, cell);
    if (value < 0)
        return kUndecided;
    return uint8_t(value == cells.open_value ? CellKind::OpenBus : CellKind::Register);
}

bool same_bytes(Cells& cells, uint32_t a, uint32_t b)
{
    const uint8_t* bytes_a = bus_bytes(cells.bus, cell_address(a), kCellSize);
    return bytes_alike(bytes_a, bus_bytes(cells.bus, cell_address(b), kCellSize), kCellSize);
}

void decide(Cells& cells, uint32_t cell, CellKind kind)
{
    cells.kind[cell] = uint8_t(kind);
}

// One cell of a ROM window: where it is and the ROM offset the board shows there.
struct RomPlace {
    uint32_t cell;
    uint32_t shown;    // the offset after the board's repeating of a smaller ROM
    bool rom;          // the first window's cell below the real size: the ROM itself
    bool answers;      // below where the ROM stops answering
};

// Every held cell of the map's ROM windows, grouped by the offset shown.
std::vector<RomPlace> rom_places(const Cells& cells, const MemoryMap& map, uint32_t rom_size, uint32_t answered)
{
    std::vector<RomPlace> places;
    for (int i = 0; i < map.rom_window_count; ++i) {
        const BusWindow& window = map.rom[i];
        for (uint32_t bank = 0; bank <= uint32_t(window.bank_last - window.bank_first); ++bank) {
            for (uint32_t within = 0; within < window.span; within += kCellSize) {
                const uint32_t offset = window.first + bank * window.stride + within;
                const uint32_t cell = window_cell(window, bank, within);
                if (held(cells, cell))
                    places.push_back({cell, shown_offset(offset, rom_size),
                                      !window.mirror && offset < rom_size, offset < answered});
            }
        }
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const RomPlace& a, const RomPlace& b) { return a.shown < b.shown; });
    return places;
}

// Each ROM place agrees with another place of its offset that is not open bus, or stands alone;
// beyond where the ROM stops answering, a place of one value is undecoded or a register.
void decide_rom(Cells& cells, const MemoryMap& map, uint32_t rom_size, uint32_t answered)
{
    const std::vector<RomPlace> places = rom_places(cells, map, rom_size, answered);
    std::vector<bool> blank(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        const uint8_t silent = !places[i].answers                ? silent_kind(cells, places[i].cell)
                               : open_bus(cells, places[i].cell) ? uint8_t(CellKind::OpenBus)
                                                                 : uint8_t(kUndecided);
        blank[i] = silent != kUndecided;
        if (blank[i])
            decide(cells, places[i].cell, CellKind(silent));
    }
    for (size_t first = 0, end = 0; first < places.size(); first = end) {
        end = first;
        while (end < places.size() && places[end].shown == places[first].shown)
            ++end;
        for (size_t i = first; i < end; ++i) {
            if (blank[i])
                continue;
            bool others = false;
            bool agrees = false;
            for (size_t j = first; j < end && !agrees; ++j) {
                if (j == i || blank[j])
                    continue;
                others = true;
                agrees = same_bytes(cells, places[i].cell, places[j].cell);
            }
            const CellKind shown = places[i].rom ? CellKind::Rom : CellKind::Mirror;
            decide(cells, places[i].cell, !others || agrees ? shown : CellKind::Unexplained);
        }
    }
}

// The RAM window: the RAM's own cells, then the rest, which repeats them.
void decide_save_ram(Cells& cells, const BusWindow& window, uint32_t size)
{
    const uint32_t repeat = std::bit_ceil(std::max(size, kCellSize));
    for (uint32_t bank = 0; bank <= uint32_t(window.bank_last - window.bank_first); ++bank) {
        for (uint32_t within = 0; within < window.span; within += kCellSize) {
            const uint32_t cell = window_cell(window, bank, within);
            if (!held(cells, cell))
                continue;
            const uint32_t offset = window.first + bank * window.stride + within;
            if (open_bus(cells, cell)) {
                decide(cells, cell, CellKind::OpenBus);
            } else if (offset < size) {
                decide(cells, cell, CellKind::SaveRam);
            } else {
                const uint32_t again = offset % repeat;
                const uint32_t original = window_cell(window, again / window.stride, again % window.stride);
                const bool repeats = held(cells, original) && same_bytes(cells, cell, original);
                decide(cells, cell, repeats ? CellKind::Mirror : CellKind::Unexplained);
            }
        }
    }
}

// The cell of the map's first window that shows the same ROM as the cell, wherever the cell is
// in a ROM window (a mirror, or offsets past the real size); kCellCount where it is in none.
uint32_t rom_cell_of(const MemoryMap& map, uint32_t rom_size, uint32_t cell)
{
    const uint32_t address = cell_address(cell);
    const uint32_t bank = address >> 16, within_bank = address & 0xFFFF;
    for (int i = 0; i < map.rom_window_count; ++i) {
        const BusWindow& window = map.rom[i];
        if (bank < window.bank_first || bank > window.bank_last || within_bank < window.offset ||
            within_bank - window.offset >= window.span)
            continue;
        const uint32_t offset = window.first + (bank - window.bank_first) * window.stride + within_bank - window.offset;
        uint32_t run;
        const uint32_t shown = rom_bus_address(map, shown_offset(offset, rom_size), &run);
        return shown == kBusSize ? kCellCount : shown / kCellSize;
    }
    return kCellCount;
}

// What the cells no window names read where they read the open bus: the address's high byte when
// most of them do, else the one value most of them hold (0xFF pulled high, 0x00 low).
int open_value_of(Cells& cells, const MemoryMap& map, uint32_t rom_size)
{
    uint32_t high_byte = 0;
    uint32_t counts[256] = {};
    for (uint32_t cell = 0; cell < kCellCount; ++cell) {
        if (cells.kind[cell] != kUndecided || rom_cell_of(map, rom_size, cell) != kCellCount)
            continue;
        if (open_bus(cells, cell))
            ++high_byte;
        else if (const int value = one_value(cells, cell); value >= 0)
            ++counts[value];
    }
    const auto most = std::max_element(counts, counts + 256);
    return high_byte >= *most ? kHighByte : int(most - counts);
}

// Whether an undecided cell repeats ROM or RAM the map shows elsewhere: the ROM 32 KiB above it
// in its bank (as the bus shows it there, or, where that was never fetched, as the ROM's own
// place of those offsets does), or a cell of the battery RAM (boards repeat the RAM in banks the
// window leaves out, not always at the same place in the bank).
bool repeats_shown_memory(Cells& cells, const DumpAnalysis& analysis, uint32_t cell,
                          const std::vector<uint32_t>& ram_cells)
{
    const uint32_t above = cell + 0x8000 / kCellSize;
    const auto shows_rom = [&](uint32_t other) {
        return other < kCellCount && held(cells, other) &&
               (cells.kind[other] == uint8_t(CellKind::Rom) || cells.kind[other] == uint8_t(CellKind::Mirror)) &&
               same_bytes(cells, cell, other);
    };
    if (cell % kCellsPerBank < kCellsPerBank / 2 && analysis.map >= 0 &&
        (shows_rom(above) || (!held(cells, above) &&
                              shows_rom(rom_cell_of(memory_maps[analysis.map], analysis.rom_size, above)))))
        return true;
    return std::any_of(ram_cells.begin(), ram_cells.end(),
                       [&](uint32_t ram) { return same_bytes(cells, cell, ram); });
}

} // namespace

std::vector<CellKind> bus_cells(Bus& bus, const DumpAnalysis& analysis)
{
    Cells cells{bus, std::vector<uint8_t>(kCellCount, kUndecided)};
    for (uint32_t cell = 0; cell < kCellCount; ++cell)
        if (!bus_holds(bus, cell_address(cell), kCellSize))
            decide(cells, cell, CellKind::NotRead);
    if (analysis.map >= 0 && analysis.rom_size > 0) {
        const MemoryMap& map = memory_maps[analysis.map];
        const uint32_t answered = std::max(analysis.rom_size, analysis.evidence[analysis.map].answered);
        cells.open_value = open_value_of(cells, map, analysis.rom_size);
        decide_rom(cells, map, analysis.rom_size, answered);
        if (analysis.save_ram_size)
            decide_save_ram(cells, save_ram_window(analysis.header, map), analysis.save_ram_size);
    }
    std::vector<uint32_t> ram_cells;
    for (uint32_t cell = 0; cell < kCellCount; ++cell)
        if (cells.kind[cell] == uint8_t(CellKind::SaveRam))
            ram_cells.push_back(cell);
    for (uint32_t cell = 0; cell < kCellCount; ++cell) {
        if (cells.kind[cell] != kUndecided)
            continue;
        if (open_bus(cells, cell))
            decide(cells, cell, CellKind::OpenBus);
        else if (repeats_shown_memory(cells, analysis, cell, ram_cells))
            decide(cells, cell, CellKind::Mirror);
        else if (const uint8_t silent = silent_kind(cells, cell); silent != kUndecided)
            decide(cells, cell, CellKind(silent));
        else
            decide(cells, cell, CellKind::Unexplained);
    }
    std::vector<CellKind> kinds(kCellCount);
    std::transform(cells.kind.begin(), cells.kind.end(), kinds.begin(),
                   [](uint8_t kind) { return CellKind(kind); });
    return kinds;
}

std::vector<CellMark> cell_marks(const ReadCheck& check)
{
    std::vector<CellMark> marks(kCellCount);
    uint8_t lines = 0;
    for (const ConnectorLine& line : check.flipped_lines)
        if (line.kind == 'D')
            lines |= uint8_t(1u << line.line);
    for (const BusRange& range : check.unsteady_ranges) {
        for (uint32_t at = range.address; at < range.address + range.length;) {
            const uint32_t cell = at / kCellSize;
            const uint32_t end = std::min(range.address + range.length, (cell + 1) * kCellSize);
            marks[cell].unsteady_bytes += end - at;
            marks[cell].flipped_lines = lines;
            at = end;
        }
    }
    return marks;
}
