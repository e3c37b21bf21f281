// The battery RAM found where each board family puts it, whatever an unanswered address reads: on
// buses laid out here from the boards' documented decoding, the RAM comes back exact where it
// answers, and a window where none answers is never taken for a RAM.
#include "bus.h"
#include "header.h"
#include "hex.h"
#include "maps.h"
#include "rom_fixture.h"
#include "save_ram.h"
#include "verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr OpenBus open_bus_kinds[] = {OpenBus::High, OpenBus::Ff, OpenBus::Zero};

// Where a board's battery RAM answers: the RAM's linear address at bank:offset, or -1. Each from
// the board's documented decoding.
using RamDecoding = int32_t (*)(uint32_t bank, uint32_t offset);

// SHVC-1A3B-13 and its kin: the RAM over the whole of 70-7D (and F0-FF), A15 not decoded, so
// that 70:8000 shows the RAM of 70:0000 again.
int32_t lorom_whole_bank(uint32_t bank, uint32_t offset)
{
    return (bank & 0x7F) >= 0x70 && (bank & 0x7F) <= 0x7D ? int32_t((bank & 0x0F) * 0x8000 + (offset & 0x7FFF)) : -1;
}

// The plain LoROM boards: 70-7D (and F0-FF) 0000-7FFF.
int32_t lorom_lower_half(uint32_t bank, uint32_t offset)
{
    return offset < 0x8000 ? lorom_whole_bank(bank, offset) : -1;
}

// The MAD-1's two-ROM HiROM boards: 10-1F and 30-3F (and 90-9F, B0-BF) 6000-7FFF.
int32_t hirom_mad1(uint32_t bank, uint32_t offset)
{
    return (bank & 0x10) && (bank & 0x7F) < 0x40 && offset >= 0x6000 && offset < 0x8000
               ? int32_t((bank & 0x0F) * 0x2000 + offset - 0x6000)
               : -1;
}

// The S-RTC's ExHiROM board: A0-BF 6000-7FFF only.
int32_t exhirom_srtc(uint32_t bank, uint32_t offset)
{
    return bank >= 0xA0 && bank <= 0xBF && offset >= 0x6000 && offset < 0x8000
               ? int32_t((bank & 0x1F) * 0x2000 + offset - 0x6000)
               : -1;
}

// The Super FX boards' game pak RAM: whole banks at 70-71.
int32_t super_fx(uint32_t bank, uint32_t offset)
{
    return bank == 0x70 || bank == 0x71 ? int32_t((bank & 1) * 0x10000 + offset) : -1;
}

struct Family {
    const char* name;
    TestGame game;            // the ROM on the board of its map, the header naming the RAM
    RamDecoding ram;          // where the RAM answers, over whatever the ROM's board shows there
    uint32_t ram_size;
    const char* window;       // where the RAM is read from
};

const Family families[] = {
    {"LoROM, RAM over the whole of 70-7D (SHVC-1A3B-13)",
     {BoardKind::LoRom, 1 * MiB, 0x20, 0x02, 0x03, "WHOLE BANK RAM", 21}, lorom_whole_bank, 8 * KiB, "70:0000"},
    {"LoROM, 32 KiB over the whole of 70-7D",
     {BoardKind::LoRom, 2 * MiB, 0x20, 0x02, 0x05, "WHOLE BANK BIG", 22}, lorom_whole_bank, 32 * KiB, "70:0000"},
    {"LoROM, RAM in 70-7D 0000-7FFF",
     {BoardKind::LoRom, 1 * MiB, 0x20, 0x02, 0x03, "LOWER HALF RAM", 23}, lorom_lower_half, 8 * KiB, "70:0000"},
    {"HiROM two ROMs (MAD-1), RAM at 10-1F/30-3F",
     {BoardKind::HiRom, 3 * MiB, 0x21, 0x02, 0x03, "TWO ROM HIROM", 24}, hirom_mad1, 8 * KiB, "30:6000"},
    {"HiROM two ROMs (MAD-1), 32 KiB at 10-1F/30-3F",
     {BoardKind::HiRom, 2 * MiB, 0x21, 0x02, 0x05, "TWO ROM BIG RAM", 25}, hirom_mad1, 32 * KiB, "30:6000"},
    {"ExHiROM with S-RTC, RAM at A0-BF",
     {BoardKind::ExHiRom, 5 * MiB, 0x35, 0x55, 0x03, "CLOCK EXHIROM", 26}, exhirom_srtc, 8 * KiB, "A0:6000"},
    {"Super FX with battery (type 0x1A), 64 KiB at 70-71",
     {BoardKind::LoRom, 1 * MiB, 0x20, 0x1A, 0x06, "SUPER FX SAVE", 27}, super_fx, 64 * KiB, "70:0000"},
};

// The game's ROM on its map's board, with what answers nowhere read as that open bus, and the RAM
// laid over it where the family decodes it.
std::vector<uint8_t> family_bus(const Family& family, const std::vector<uint8_t>& rom,
                                const std::vector<uint8_t>& ram, OpenBus kind)
{
    std::vector<uint8_t> bus = board_bus_image(rom, {}, family.game.board);
    for (uint32_t address = 0; address < kBusSize; ++address) {
        const uint32_t bank = address >> 16, offset = address & 0xFFFF;
        if (family.ram) {
            if (const int32_t at = family.ram(bank, offset); at >= 0) {
                bus[address] = ram[uint32_t(at) % ram.size()];
                continue;
            }
        }
        if (board_answer(family.game.board, address, false).chip == BoardAnswer::OpenBus)
            bus[address] = open_bus_byte(kind, address);
    }
    return bus;
}

// The window the programs read for the game, what is read there and how it is judged.
struct Found {
    std::string window;
    std::vector<uint8_t> ram;
    SaveRamShows shows;
};

Found find_save(const std::vector<uint8_t>& image, const TestGame& game, uint32_t rom_size)
{
    Bus bus = bus_of_image(image.data());
    const int map = map_for_byte(game.map_byte);
    const DumpAnalysis analysis = analyse_dump(bus, map, rom_size);
    const BusWindow& window = save_ram_window(analysis.header, memory_maps[map]);
    Found found{bus_address_text(save_ram_ranges(window, 1)[0].address),
                std::vector<uint8_t>(analysis.save_ram_size), SaveRamShows::OpenBus};
    extract_save_ram(bus, window, analysis.save_ram_size, found.ram.data());
    if (!found.ram.empty())
        found.shows = judge_save_ram(bus, memory_maps[map], rom_size, window, analysis.save_ram_size, found.ram.data());
    return found;
}

TEST(SaveRam, ComesBackExactWhereEachBoardFamilyPutsItWhateverTheOpenBus)
{
    for (const Family& family : families) {
        const std::vector<uint8_t> rom = make_test_rom(family.game);
        const std::vector<uint8_t> ram = seeded_noise(family.ram_size, family.game.seed + 100);
        for (OpenBus kind : open_bus_kinds) {
            SCOPED_TRACE(std::string(family.name) + ", open bus " + open_bus_name(kind));
            const Found found = find_save(family_bus(family, rom, ram, kind), family.game, uint32_t(rom.size()));
            EXPECT_EQ(found.window, family.window);
            EXPECT_EQ(found.shows, SaveRamShows::Ram);
            EXPECT_TRUE(found.ram == ram);
        }
    }
}

// The reader's board families with battery RAM, dumped under each open-bus kind: the map and the
// header found from the dump alone point to the window, and the save comes back exact, whatever
// the ROM's own verdict.
TEST(SaveRam, EveryFamilysDumpGivesBackItsSaveWhateverTheOpenBus)
{
    for (size_t row = 0; row < boards.size(); ++row) {
        const Board& board = boards[row];
        if (std::none_of(board.windows.begin(), board.windows.end(),
                         [](const BoardWindow& w) { return w.chip == BoardAnswer::SaveRam; }))
            continue;
        TestGame game = test_game_for(BoardKind(row), board.header_offset > 0xFFFF ? 5 * MiB : 1 * MiB, 8 * KiB);
        game.title = std::string("DUMPED ") + board.name;
        game.seed = uint32_t(60 + row);
        const std::vector<uint8_t> rom = make_test_rom(game);
        const std::vector<uint8_t> ram = seeded_noise(8 * KiB, game.seed + 100);
        for (OpenBus kind : open_bus_kinds) {
            SCOPED_TRACE(std::string(board.name) + ", open bus " + open_bus_name(kind));
            const std::vector<uint8_t> image = board_bus_image(rom, ram, game.board, kind);
            Bus bus = bus_of_image(image.data());
            const DumpAnalysis analysis = analyse_dump(bus, -1, 0);
            // A chip that shows the ROM only part at a time is refused before its RAM is read.
            if (analysis.verdict == DumpVerdict::Banked)
                continue;
            ASSERT_GE(analysis.map, 0) << analysis.problem;
            const MemoryMap& map = memory_maps[analysis.map];
            const BusWindow& window = save_ram_window(analysis.header, map);
            std::vector<uint8_t> saved(analysis.save_ram_size);
            extract_save_ram(bus, window, analysis.save_ram_size, saved.data());
            EXPECT_TRUE(saved == ram);
            EXPECT_EQ(judge_save_ram(bus, map, header_rom_size(analysis.header), window, analysis.save_ram_size,
                                     saved.data()),
                      SaveRamShows::Ram);
        }
    }
}

// Boards whose header states a battery RAM that is not there, or that reads one value: never a
// RAM to take, whatever an unanswered address reads.
struct Absent {
    const char* name;
    TestGame game;
    RamDecoding ram;           // where a cleared RAM answers, or nullptr for none
    uint8_t cleared;           // what it holds throughout
    SaveRamShows high, others; // judged under the high-byte open bus, and under 0xFF and 0x00
};

int32_t none(uint32_t, uint32_t)
{
    return -1;
}

const Absent absents[] = {
    {"HiROM without RAM", {BoardKind::HiRom, 1 * MiB, 0x21, 0x02, 0x03, "NO RAM HIROM", 31}, none, 0,
     SaveRamShows::OpenBus, SaveRamShows::OneValue},
    {"ExHiROM without RAM", {BoardKind::ExHiRom, 5 * MiB, 0x35, 0x55, 0x03, "NO RAM EXHIROM", 32}, none, 0,
     SaveRamShows::OpenBus, SaveRamShows::OneValue},
    // On the LoROM board, 70-71 show the ROM again in both halves.
    {"Super FX without its RAM", {BoardKind::LoRom, 1 * MiB, 0x20, 0x1A, 0x06, "NO RAM SUPER FX", 33}, none, 0,
     SaveRamShows::Rom, SaveRamShows::Rom},
    {"MAD-1 HiROM, RAM cleared to 0xFF", {BoardKind::HiRom, 2 * MiB, 0x21, 0x02, 0x03, "CLEARED FF", 34},
     hirom_mad1, 0xFF, SaveRamShows::OneValue, SaveRamShows::OneValue},
    {"LoROM over the whole bank, RAM cleared to 0x00",
     {BoardKind::LoRom, 1 * MiB, 0x20, 0x02, 0x03, "CLEARED ZERO", 35}, lorom_whole_bank, 0x00,
     SaveRamShows::OneValue, SaveRamShows::OneValue},
};

TEST(SaveRam, AWindowWhereNoRamAnswersOrOfOneValueIsNeverARam)
{
    for (const Absent& absent : absents) {
        const std::vector<uint8_t> rom = make_test_rom(absent.game);
        const std::vector<uint8_t> cleared(128 * KiB, absent.cleared);
        const Family family{absent.name, absent.game, absent.ram == none ? nullptr : absent.ram, 0, ""};
        for (OpenBus kind : open_bus_kinds) {
            SCOPED_TRACE(std::string(absent.name) + ", open bus " + open_bus_name(kind));
            const Found found = find_save(family_bus(family, rom, cleared, kind), absent.game, uint32_t(rom.size()));
            ASSERT_FALSE(found.ram.empty());
            EXPECT_EQ(found.shows, kind == OpenBus::High ? absent.high : absent.others);
        }
    }
}

// A LoROM board without RAM that leaves A15 undecoded shows at 70:0000 the ROM of 70:8000, which
// the ROM holds where the map shows it first (80-FF), whatever the bus beside the window shows.
TEST(SaveRam, TheRomAgainIsTheRomsOwnBytesAtThatAddress)
{
    const TestGame game{BoardKind::LoRom, 1 * MiB, 0x20, 0x02, 0x03, "ROM AGAIN", 36};
    const std::vector<uint8_t> rom = make_test_rom(game);
    std::vector<uint8_t> image = board_bus_image(rom, {}, game.board);
    // The board's lower halves of 70-7D repeat the upper; the upper halves of 70-7D are made
    // other bytes than the ROM's, as a board that wires something else there would show.
    for (uint32_t bank = 0x70; bank <= 0x7D; ++bank)
        for (uint32_t offset = 0x8000; offset < 0x10000; ++offset)
            image[bank << 16 | offset] = uint8_t(offset * 7 + bank);
    const Found found = find_save(image, game, uint32_t(rom.size()));
    EXPECT_EQ(found.shows, SaveRamShows::Rom);
    EXPECT_EQ(save_ram_problem(found.shows, memory_maps[map_for_byte(game.map_byte)], 0),
              "no battery RAM answers at 70:0000 (it shows the ROM again, the bytes the ROM shows at 70:8000)");
}

TEST(SaveRam, TheChipsWindowsAreTheirsWhateverTheMap)
{
    struct Case {
        uint8_t map_byte, cartridge_type;
        const char* window;
        uint32_t span;
        uint8_t chip_subtype = 0;
    };
    const Case cases[] = {
        {0x20, 0x13, "70:0000", 0x10000},   // Super FX (GSU-1)
        {0x20, 0x15, "70:0000", 0x10000},   // Super FX (GSU-2) with battery
        {0x20, 0x1A, "70:0000", 0x10000},   // Super FX with battery, clocked faster
        {0x23, 0x35, "40:0000", 0x10000},   // SA-1
        {0x23, 0x32, "40:0000", 0x10000},   // SA-1, RAM and battery beside it
        {0x23, 0x02, "40:0000", 0x10000},   // SA-1 by its map mode
        {0x20, 0x02, "70:0000", 0x8000},    // no chip: the map's
        {0x20, 0x05, "70:0000", 0x8000},    // a DSP on LoROM
        {0x21, 0x05, "30:6000", 0x2000},    // a DSP on HiROM: the DSP at 00-1F
        {0x35, 0x55, "A0:6000", 0x2000},    // S-RTC on ExHiROM
        {0x32, 0x45, "70:0000", 0x10000},   // S-DD1: over the whole of 70-73
        {0x30, 0x25, "70:6000", 0x2000},    // OBC1: the RAM straight, not behind the chip
        {0x30, 0xF6, "68:0000", 0x8000, 0x01},    // ST010, ST011: the chip's data RAM
        {0x30, 0xF5, "60:0000", 0x10000, 0x02},   // ST018: over the whole of 60-7D
        {0x20, 0xF5, "70:0000", 0x8000, 0x10},    // Cx4: the map's
    };
    for (const Case& c : cases) {
        RomHeader header{};
        header.map_byte = c.map_byte;
        header.cartridge_type = c.cartridge_type;
        header.chip_subtype = c.chip_subtype;
        const int map = map_for_byte(c.map_byte) >= 0 ? map_for_byte(c.map_byte) : map_for_name("LoROM");
        const BusWindow& window = save_ram_window(header, memory_maps[map]);
        SCOPED_TRACE(hex_number(c.map_byte, 2) + " " + hex_number(c.cartridge_type, 2));
        EXPECT_EQ(bus_address_text(save_ram_ranges(window, 1)[0].address), c.window);
        EXPECT_EQ(window.span, c.span);
    }
}

TEST(SaveRam, TheSizeComesFromTheTypeAndRamBytes)
{
    struct Case {
        uint8_t cartridge_type, ram_size_byte, developer, expansion_ram_byte;
        uint32_t size;
    };
    const Case cases[] = {
        {0x02, 0x03, 0x00, 0x00, 8 * KiB},
        {0x1A, 0x06, 0x00, 0x00, 64 * KiB},    // Super FX with battery, its RAM at 0xFFD8
        {0x15, 0x00, 0x33, 0x05, 32 * KiB},    // Super FX, its RAM in the extended header (0xFFBD)
        {0x13, 0x05, 0x00, 0x00, 0},           // Super FX without battery
        {0x55, 0x03, 0x00, 0x00, 8 * KiB},     // S-RTC
        {0x25, 0x03, 0x00, 0x00, 8 * KiB},     // OBC1
        {0x35, 0x03, 0x00, 0x00, 8 * KiB},     // SA-1
        {0x43, 0x03, 0x00, 0x00, 0},           // S-DD1 without battery
        {0x45, 0x03, 0x00, 0x00, 8 * KiB},     // S-DD1 with battery
        {0xE3, 0x00, 0x00, 0x00, 0},           // Super Game Boy
    };
    for (const Case& c : cases) {
        RomHeader header{};
        header.cartridge_type = c.cartridge_type;
        header.ram_size_byte = c.ram_size_byte;
        header.developer = c.developer;
        header.expansion_ram_byte = c.expansion_ram_byte;
        EXPECT_EQ(save_ram_size(header), c.size) << hex_number(c.cartridge_type, 2);
    }
}

} // namespace
