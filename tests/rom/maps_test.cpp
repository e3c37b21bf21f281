// The memory maps against the virtual reader's boards: one map a board, and each map's window of
// battery RAM.
#include "bus.h"
#include "header.h"
#include "maps.h"
#include "rom_fixture.h"
#include "save_ram.h"
#include "verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two tables a new map adds a row to, written apart: each board must have the map of its
// name, which finds its header where the board puts it and reaches as far, and each map a board,
// so that a game on every board comes back whole through its map. The boards here are the
// textbook ones, which the maps name; the board families with a decoder of their own are read
// through the same maps and are held to that elsewhere.
TEST(MemoryMaps, EveryBoardHasTheMapOfItsNameAndEveryMapABoard)
{
    std::vector<int> boards_of_map(memory_maps.size());
    for (const BoardKind kind : {BoardKind::LoRom, BoardKind::HiRom, BoardKind::ExHiRom}) {
        const Board& board = board_of(kind);
        SCOPED_TRACE(board.name);
        const int map = map_for_name(board.name);
        ASSERT_GE(map, 0);
        ++boards_of_map[size_t(map)];
        EXPECT_EQ(map_for_byte(board.map_byte), map);
        EXPECT_EQ(memory_maps[size_t(map)].header_offset, board.header_offset);
        EXPECT_EQ(memory_maps[size_t(map)].rom_limit, board.rom_reach);

        // The least whole 64 KiB banks past the header's, with 8 KiB of battery RAM.
        const TestGame game{.board = kind, .size = (board.header_offset / (64 * KiB) + 2) * 64 * KiB,
                            .map_byte = board.map_byte, .cartridge_type = 0x02, .ram_size_byte = 0x03,
                            .seed = 11};
        const std::vector<uint8_t> rom = make_test_rom(game);
        const std::vector<uint8_t> save_ram = seeded_noise(8 * KiB, 12);
        const std::vector<uint8_t> bus = bus_of(rom, save_ram, game.board);
        const DumpAnalysis analysis = analyse(bus, -1, 0);
        ASSERT_EQ(analysis.map, map) << map_reason(analysis);
        EXPECT_EQ(analysis.verdict, DumpVerdict::Verified) << map_reason(analysis);
        EXPECT_TRUE(extracted_rom(bus, analysis) == rom);
        ASSERT_EQ(analysis.save_ram_size, save_ram.size());
        std::vector<uint8_t> saved(save_ram.size());
        Bus image = bus_of_image(bus.data());
        extract_save_ram(image, memory_maps[size_t(map)], analysis.save_ram_size, saved.data());
        EXPECT_TRUE(saved == save_ram);
    }
    // The maps of chip boards (SA-1, S-DD1, Super FX, BS-X) are held to the board families' round
    // trip instead (RealSize.EveryBoardFamilyAtItsSizesUnderEveryOpenBus).
    for (size_t map = 0; map < memory_maps.size(); ++map)
        EXPECT_EQ(boards_of_map[map], map < 3 ? 1 : 0) << memory_maps[map].name;
}

TEST(MemoryMaps, SaveRamRangesFollowEachMapsWindow)
{
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const auto ranges = [](int map, uint32_t size) {
        Ranges out;
        for (const BusRange& range : save_ram_ranges(memory_maps[map], size))
            out.push_back({range.address, range.length});
        return out;
    };
    EXPECT_EQ(ranges(map_for_name("LoROM"), 2 * KiB), (Ranges{{0x700000, 0x800}}));
    EXPECT_EQ(ranges(map_for_name("LoROM"), 64 * KiB), (Ranges{{0x700000, 0x8000}, {0x710000, 0x8000}}));
    EXPECT_EQ(ranges(map_for_name("HiROM"), 32 * KiB),
              (Ranges{{0x306000, 0x2000}, {0x316000, 0x2000}, {0x326000, 0x2000}, {0x336000, 0x2000}}));
    EXPECT_EQ(ranges(map_for_name("ExHiROM"), 8 * KiB), (Ranges{{0xA06000, 0x2000}}));
    // Every window holds the largest battery RAM a header can state.
    for (const MemoryMap& map : memory_maps) {
        uint32_t held = 0;
        for (const BusRange& range : save_ram_ranges(map, kMaxSaveRamSize))
            held += range.length;
        EXPECT_EQ(held, kMaxSaveRamSize) << map.name;
    }
}

} // namespace
