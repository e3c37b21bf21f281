// The picture of the bus: what each 4 KiB cell shows on test games of every board (as the
// boards' documented wiring puts ROM, its mirrors, battery RAM and open bus), cells that
// disagree with the map, cells never read, and the SVG text with its marks and escaping.
#include "bus.h"
#include "header.h"
#include "maps.h"
#include "read_check.h"
#include "report.h"
#include "save_ram.h"
#include "test_game.h"
#include "verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

struct CellCase {
    uint8_t bank;
    uint16_t offset;
    CellKind kind;
};

struct BoardCase {
    TestGame game;
    uint32_t save_ram_size;
    std::span<const CellCase> cells;
};

const char* kind_name(CellKind kind)
{
    switch (kind) {
    case CellKind::Rom: return "ROM";
    case CellKind::Mirror: return "mirror";
    case CellKind::SaveRam: return "battery RAM";
    case CellKind::OpenBus: return "open bus";
    case CellKind::NotRead: return "not read";
    case CellKind::Unexplained: return "unexplained";
    case CellKind::Register: return "register";
    }
    return "?";
}

uint32_t cell_of(uint8_t bank, uint16_t offset)
{
    return (uint32_t(bank) << 16 | offset) / kCellSize;
}

std::vector<uint8_t> game_bus(const TestGame& game, uint32_t save_ram_size)
{
    return board_bus_image(make_test_rom(game), seeded_noise(save_ram_size, game.seed + 100), game.board);
}

void expect_cells(const std::vector<CellKind>& kinds, std::span<const CellCase> cells)
{
    ASSERT_EQ(kinds.size(), kCellCount);
    for (const CellCase& cell : cells)
        EXPECT_STREQ(kind_name(kinds[cell_of(cell.bank, cell.offset)]), kind_name(cell.kind))
            << std::hex << "at " << int(cell.bank) << ":" << cell.offset;
}

// Where each board puts things: LoROM shows 32 KiB of ROM a bank in the upper halves of 80-FF and
// again at 00-7D, its lower halves at 40-7D and C0-FF repeating the upper (A15 undecoded), the
// RAM at 70-7D (and F0-FF); HiROM whole banks at C0-FF and 40-7D, upper halves at 00-3F and 80-BF,
// 8 KiB of RAM a bank at 20-3F (and A0-BF) 6000-7FFF, read from 30; ExHiROM the first 4 MiB at
// C0-FF, the next at 40-7D, the RAM at 80-BF 6000-7FFF, read from A0. Banks 7E-7F are the console's work RAM: open bus to a
// reader.
const CellCase lorom_cells[] = {
    {0x80, 0x8000, CellKind::Rom},
    {0x9F, 0xF000, CellKind::Rom},           // the last 4 KiB of 1 MiB
    {0xA0, 0x8000, CellKind::Mirror},        // offset 1 MiB: past the real size, repeated
    {0x00, 0x8000, CellKind::Mirror},        // the mirror window
    {0x00, 0x0000, CellKind::OpenBus},
    {0x3F, 0x7000, CellKind::OpenBus},
    {0x40, 0x0000, CellKind::Mirror},        // the upper half again
    {0xC0, 0x3000, CellKind::Mirror},
    {0x70, 0x0000, CellKind::SaveRam},
    {0x70, 0x1000, CellKind::SaveRam},
    {0x70, 0x2000, CellKind::Mirror},        // 8 KiB of RAM repeated through its window
    {0x7D, 0x7000, CellKind::Mirror},
    {0xF0, 0x2000, CellKind::Mirror},        // and outside it
    {0x7E, 0x0000, CellKind::OpenBus},
    {0x7F, 0xF000, CellKind::OpenBus},
};

const CellCase hirom_cells[] = {
    {0xC0, 0x0000, CellKind::Rom},
    {0xEF, 0xF000, CellKind::Rom},           // the last 4 KiB of 3 MiB
    {0xF0, 0x0000, CellKind::Mirror},        // the last 1 MiB repeated to fill 4 MiB
    {0x40, 0x0000, CellKind::Mirror},
    {0x00, 0x8000, CellKind::Mirror},
    {0x80, 0xF000, CellKind::Mirror},
    {0x00, 0x0000, CellKind::OpenBus},
    {0x80, 0x6000, CellKind::OpenBus},
    {0x30, 0x6000, CellKind::SaveRam},
    {0x33, 0x7000, CellKind::SaveRam},       // the last of 32 KiB, four banks of 8 KiB
    {0x34, 0x6000, CellKind::Mirror},
    {0x20, 0x6000, CellKind::Mirror},
    {0xA0, 0x6000, CellKind::Mirror},
    {0x7E, 0x8000, CellKind::OpenBus},
};

const CellCase exhirom_cells[] = {
    {0xC0, 0x0000, CellKind::Rom},
    {0xFF, 0xF000, CellKind::Rom},
    {0x40, 0x0000, CellKind::Rom},           // the second 4 MiB
    {0x5F, 0xF000, CellKind::Rom},
    {0x60, 0x0000, CellKind::Mirror},        // offset 6 MiB: past the real size
    {0x3E, 0x8000, CellKind::Mirror},
    {0x80, 0x8000, CellKind::Mirror},
    {0x00, 0x8000, CellKind::Mirror},
    {0xA0, 0x6000, CellKind::SaveRam},
    {0xA1, 0x6000, CellKind::Mirror},
    {0x80, 0x7000, CellKind::Mirror},
    {0x00, 0x0000, CellKind::OpenBus},
    {0x7F, 0x0000, CellKind::OpenBus},
};

const BoardCase board_cases[] = {
    {{BoardKind::LoRom, 1 * MiB, 0x20, 0x02, 0x03, "LOROM ONE", 11}, 8 * KiB, lorom_cells},
    {{BoardKind::HiRom, 3 * MiB, 0x21, 0x02, 0x05, "HIROM THREE", 12}, 32 * KiB, hirom_cells},
    {{BoardKind::ExHiRom, 6 * MiB, 0x25, 0x02, 0x03, "EXHIROM SIX", 13}, 8 * KiB, exhirom_cells},
};

TEST(BusCells, EachBoardShowsRomMirrorsRamAndOpenBusWhereItsMapSays)
{
    for (const BoardCase& board : board_cases) {
        SCOPED_TRACE(board.game.title);
        const std::vector<uint8_t> image = game_bus(board.game, board.save_ram_size);
        Bus bus = bus_of_image(image.data());
        const DumpAnalysis analysis = analyse_dump(bus, -1, 0);
        ASSERT_EQ(analysis.verdict, DumpVerdict::Verified) << analysis.problem;
        ASSERT_EQ(analysis.save_ram_size, board.save_ram_size);
        expect_cells(bus_cells(bus, analysis), board.cells);
    }
}

// Boards that decode part of the bus: what they leave undecoded is the open bus whatever it reads
// (its high byte, 0xFF, 0x00), not data the map cannot explain; a chip's registers, reading one
// value of their own, are marked as such. A LoROM board decoding 00-1F and 80-9F with a 1 MiB
// game, and a DSP-1's data and status registers at 30-3F:8000-BFFF and C000-FFFF (as on the DSP
// boards decoding 00-1F) reading 0x00 and 0x80 at power-on.
TEST(BusCells, UndecodedRangesAndRegistersAreMarkedAsSuch)
{
    BoardKind kind{};
    ASSERT_TRUE(board_kind_from_name("lorom-00-1f", &kind));
    const TestGame game{.board = kind, .size = 1 * MiB, .map_byte = 0x20, .title = "PARTIAL", .seed = 14};
    for (const OpenBus open_bus : {OpenBus::High, OpenBus::Ff, OpenBus::Zero}) {
        SCOPED_TRACE(open_bus_name(open_bus));
        std::vector<uint8_t> image = board_bus_image(make_test_rom(game), {}, kind, open_bus);
        for (uint32_t bank = 0x30; bank <= 0x3F; ++bank) {
            std::memset(&image[bank << 16 | 0x8000], 0x00, 0x4000);
            std::memset(&image[bank << 16 | 0xC000], 0x80, 0x4000);
        }
        Bus bus = bus_of_image(image.data());
        const DumpAnalysis analysis = analyse_dump(bus, -1, 0);
        ASSERT_EQ(analysis.verdict, DumpVerdict::Verified) << analysis.problem;
        ASSERT_EQ(analysis.rom_size, 1 * MiB);
        const CellKind zero_register = open_bus == OpenBus::Zero ? CellKind::OpenBus : CellKind::Register;
        const CellCase cells[] = {
            {0x80, 0x8000, CellKind::Rom},     {0x9F, 0xF000, CellKind::Rom},
            {0x00, 0x8000, CellKind::Mirror},  {0x1F, 0xF000, CellKind::Mirror},
            {0xA0, 0x8000, CellKind::OpenBus}, {0xFF, 0xF000, CellKind::OpenBus},
            {0x20, 0x8000, CellKind::OpenBus}, {0x2F, 0xF000, CellKind::OpenBus},
            {0x00, 0x0000, CellKind::OpenBus}, {0x40, 0x0000, CellKind::OpenBus},
            {0x30, 0x8000, zero_register},     {0x3F, 0xB000, zero_register},
            {0x30, 0xC000, CellKind::Register}, {0x3F, 0xF000, CellKind::Register},
        };
        expect_cells(bus_cells(bus, analysis), cells);
    }
}

struct WipeCase {
    int board;                         // into board_cases
    uint8_t bank;                      // wiped to 0xFF
    std::span<const CellCase> cells;
};

// A bank wiped where ROM should be disagrees with every other place showing its offsets. Where
// there are more than two places the others still agree and keep their colour; where there are
// two (LoROM) neither can be told right, so both show as unexplained.
// HiROM shows an upper half four times, a lower half twice.
const CellCase wiped_hirom_first[] = {
    {0xC5, 0x8000, CellKind::Unexplained}, {0x45, 0x8000, CellKind::Mirror},
    {0x05, 0x8000, CellKind::Mirror},      {0x85, 0x8000, CellKind::Mirror},
    {0xC5, 0x0000, CellKind::Unexplained}, {0x45, 0x0000, CellKind::Unexplained},
    {0xC6, 0x0000, CellKind::Rom},
};
const CellCase wiped_hirom_mirror[] = {
    {0x45, 0xF000, CellKind::Unexplained}, {0xC5, 0xF000, CellKind::Rom}, {0x05, 0xF000, CellKind::Mirror},
    {0x45, 0x0000, CellKind::Unexplained}, {0xC5, 0x0000, CellKind::Unexplained},
};
// LoROM shows 1 MiB eight times: four in 80-FF, four in 00-7D.
const CellCase wiped_lorom[] = {
    {0x05, 0x8000, CellKind::Unexplained}, {0x85, 0x8000, CellKind::Rom}, {0x25, 0x8000, CellKind::Mirror},
    {0xA5, 0x8000, CellKind::Mirror},      {0x05, 0x0000, CellKind::OpenBus},
};

const WipeCase wipe_cases[] = {
    {1, 0xC5, wiped_hirom_first},
    {1, 0x45, wiped_hirom_mirror},
    {0, 0x05, wiped_lorom},
};

TEST(BusCells, ABankWipedToFFShowsAsUnexplained)
{
    for (const WipeCase& wipe : wipe_cases) {
        const BoardCase& board = board_cases[wipe.board];
        SCOPED_TRACE(board.game.title + " bank " + std::to_string(wipe.bank));
        std::vector<uint8_t> image = game_bus(board.game, board.save_ram_size);
        // Only where the board shows ROM: a LoROM bank's lower half stays as it was.
        const uint32_t from = board.game.board == BoardKind::LoRom ? 0x8000 : 0;
        std::memset(&image[uint32_t(wipe.bank) << 16 | from], 0xFF, 0x10000 - from);
        Bus bus = bus_of_image(image.data());
        const DumpAnalysis analysis = analyse_dump(bus, -1, 0);
        ASSERT_EQ(analysis.map, map_for_name(board_kind_name(board.game.board))) << map_reason(analysis);
        ASSERT_EQ(analysis.rom_size, board.game.size);
        expect_cells(bus_cells(bus, analysis), wipe.cells);
    }
}

struct ImageSource {
    const uint8_t* image;
};

bool fill_from_image(void* context, uint32_t address, uint8_t* out, uint32_t length)
{
    std::memcpy(out, static_cast<ImageSource*>(context)->image + address, length);
    return true;
}

TEST(BusCells, CellsTheBusNeverFetchedAreNotReadAndStaySo)
{
    const BoardCase& board = board_cases[1];
    const std::vector<uint8_t> image = game_bus(board.game, board.save_ram_size);
    ImageSource source{image.data()};
    Bus bus = bus_of_source({fill_from_image, &source});
    const DumpAnalysis analysis = analyse_dump(bus, -1, 0);
    ASSERT_EQ(analysis.verdict, DumpVerdict::Verified);
    const uint64_t fetched = bus_bytes_fetched(bus);
    const std::vector<CellKind> kinds = bus_cells(bus, analysis);
    EXPECT_EQ(bus_bytes_fetched(bus), fetched);
    // The checksum read the ROM through its first window; nothing asked for work RAM's banks or
    // the lower halves of 00-3F.
    const CellCase cells[] = {{0xC0, 0x0000, CellKind::Rom},
                              {0xEF, 0xF000, CellKind::Rom},
                              {0x7E, 0x0000, CellKind::NotRead},
                              {0x10, 0x0000, CellKind::NotRead}};
    expect_cells(kinds, cells);
    const auto read = size_t(std::count_if(kinds.begin(), kinds.end(),
                                           [](CellKind kind) { return kind != CellKind::NotRead; }));
    EXPECT_EQ(read * kCellSize, fetched);
}

// A bus read only where the judgement looked shows no cell unexplained where the whole dump of
// the same game shows none: a cell whose twins were never fetched is judged by the ROM's own place
// of the offset it repeats, wherever that was fetched.
TEST(BusCells, APartReadShowsNoUnexplainedCellWhereTheWholeDumpShowsNone)
{
    for (const BoardCase& board : board_cases) {
        SCOPED_TRACE(board.game.title);
        const std::vector<uint8_t> image = game_bus(board.game, board.save_ram_size);
        Bus whole = bus_of_image(image.data());
        const std::vector<CellKind> dumped = bus_cells(whole, analyse_dump(whole, -1, 0));
        ImageSource source{image.data()};
        Bus part = bus_of_source({fill_from_image, &source});
        const DumpAnalysis analysis = analyse_dump(part, -1, 0);
        ASSERT_EQ(analysis.verdict, DumpVerdict::Verified);
        // The battery RAM, as a direct read fetches it.
        for (const BusRange& range : save_ram_ranges(memory_maps[analysis.map], analysis.save_ram_size))
            bus_bytes(part, range.address, range.length);
        const std::vector<CellKind> kinds = bus_cells(part, analysis);
        for (uint32_t cell = 0; cell < kCellCount; ++cell) {
            if (kinds[cell] == CellKind::Unexplained) {
                EXPECT_STREQ(kind_name(dumped[cell]), "unexplained") << std::hex << "cell at " << cell * kCellSize;
            }
        }
    }
}

// A ROM cell whose only twin the bus holds reads as open bus stands alone: ROM, not unexplained,
// even where unsteady contacts flipped a byte or two of the open bus.
TEST(BusCells, ARomCellWhoseOnlyTwinReadsAsOpenBusStandsAlone)
{
    const BoardCase& board = board_cases[0];
    std::vector<uint8_t> image = game_bus(board.game, board.save_ram_size);
    // The mirror window's 00:9000 shows nothing, as on a board that leaves it undecoded.
    for (uint32_t at = 0x009000; at < 0x00A000; ++at)
        image[at] = uint8_t(at >> 8);
    image[0x009123] ^= 0x04;
    image[0x009F00] ^= 0x80;
    Bus whole = bus_of_image(image.data());
    const DumpAnalysis analysis = analyse_dump(whole, -1, 0);
    ASSERT_EQ(analysis.verdict, DumpVerdict::Verified);
    ImageSource source{image.data()};
    Bus part = bus_of_source({fill_from_image, &source});
    bus_bytes(part, 0x809000, kCellSize);
    bus_bytes(part, 0x009000, kCellSize);
    const CellCase cells[] = {{0x80, 0x9000, CellKind::Rom}, {0x00, 0x9000, CellKind::OpenBus}};
    expect_cells(bus_cells(part, analysis), cells);
}

TEST(BusPicture, MarksCarryTheirUnsteadyBytesAndFlippedLinesAsHoverText)
{
    BusPicture picture{"GAME", "HiROM", "1 MiB", "verified", std::vector<CellKind>(kCellCount, CellKind::Rom),
                       std::vector<CellMark>(kCellCount)};
    picture.marks[cell_of(0x12, 0x4000)] = {3, 0x21};
    picture.marks[cell_of(0xC0, 0x0000)] = {1, 0x80};
    const std::string svg = bus_picture_svg(picture);
    EXPECT_NE(svg.find("<title>3 bytes read unsteadily at 12:4000-4FFF; data lines D0, D5 flipped</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("<title>1 byte read unsteadily at C0:0000-0FFF; data lines D7 flipped</title>"),
              std::string::npos);
    // One black mark for each marked cell, and one in the legend.
    size_t marks = 0;
    for (size_t at = svg.find("fill=\"#000000\""); at != std::string::npos; at = svg.find("fill=\"#000000\"", at + 1))
        ++marks;
    EXPECT_EQ(marks, 3u);
}

TEST(BusPicture, AReadsRecordMarksTheCellsItsUnsteadyRangesFall)
{
    ReadCheck check;
    check.unsteady_bytes = 7;
    // Five bytes across the end of C0:0FFF into C0:1000, and two in bank 12.
    check.unsteady_ranges = {{0xC00FFD, 5}, {0x124010, 1}, {0x124800, 1}};
    check.flipped_lines = {{'D', 0, 0}, {'D', 5, 0}};
    const std::vector<CellMark> marks = cell_marks(check);
    ASSERT_EQ(marks.size(), kCellCount);
    const struct {
        uint8_t bank;
        uint16_t offset;
        uint32_t unsteady_bytes;
    } cells[] = {{0xC0, 0x0000, 3}, {0xC0, 0x1000, 2}, {0x12, 0x4000, 2}, {0x12, 0x5000, 0}};
    for (const auto& cell : cells) {
        EXPECT_EQ(marks[cell_of(cell.bank, cell.offset)].unsteady_bytes, cell.unsteady_bytes);
        EXPECT_EQ(marks[cell_of(cell.bank, cell.offset)].flipped_lines, cell.unsteady_bytes ? 0x21 : 0);
    }
    BusPicture picture{"GAME", "HiROM", "1 MiB", "verified", std::vector<CellKind>(kCellCount, CellKind::Rom),
                       marks};
    EXPECT_NE(bus_picture_svg(picture).find("<title>2 bytes read unsteadily at 12:4000-4FFF; data lines D0, D5 "
                                            "flipped</title>"),
              std::string::npos);
}

TEST(BusPicture, TheHeaderLineAndLegendNameEverything)
{
    BusPicture picture{"A&B <C> \"D\" 'E'", "LoROM", "512 KiB", "checksum MISMATCH",
                       std::vector<CellKind>(kCellCount, CellKind::OpenBus), {}};
    const std::string svg = bus_picture_svg(picture);
    EXPECT_NE(svg.find("A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos; \xC2\xB7 LoROM \xC2\xB7 512 KiB \xC2\xB7 "
                       "checksum MISMATCH"),
              std::string::npos);
    EXPECT_EQ(svg.find("A&B"), std::string::npos);
    for (const char* words : {"ROM through the map", "battery RAM", "open bus", "not read",
                              "does not explain", "reads disagreed", "#0072B2", "#56B4E9", "#009E73",
                              "#F0E442", "#CC79A7", "#D55E00"})
        EXPECT_NE(svg.find(words), std::string::npos) << words;
}

TEST(BusPicture, XmlTextEscapesMarkupAndReplacesWhatXmlForbids)
{
    const struct {
        std::string text;
        std::string xml;
    } cases[] = {
        {"PLAIN TITLE", "PLAIN TITLE"},
        {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
        {"TAB\tOK", "TAB\tOK"},
        {std::string("NUL\0X", 5), "NUL\xEF\xBF\xBDX"},
        {"ESC\x1B", "ESC\xEF\xBF\xBD"},
        {"\xEF\xBD\xB1", "\xEF\xBD\xB1"},          // half-width katakana A, as titles give it
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // not UTF-8
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},          // U+FFFE, no character in XML
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_text(c.text), c.xml);
}

} // namespace
