// A game file judged on its own bytes: the copier's header dropped, the header found where its
// board's map puts it, the checksum over the whole file.
#include "bus.h"
#include "game_file.h"
#include "header.h"
#include "maps.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A game's size: a whole number of KiB from 32 KiB to 8 MiB, after a copier's header; a dump cut
// short (1000000 bytes), a whole dump and more are none.
TEST(GameOfFile, DropsACopiersHeaderOnlyFromFilesOf512BytesOverAWholeKiB)
{
    // Each case is a file size, whether game_of_file should take the first 512 bytes as a copier's
    // header, and whether game_file_size accepts that raw size; the file is all zeros, so only its
    // size decides.
    struct Case {
        uint32_t size;
        bool copier_header;
        bool game_size;
    } const cases[] = {
        {.size = 1 * MiB, .copier_header = false, .game_size = true},
        {.size = 1 * MiB + 512, .copier_header = true, .game_size = true},
        {.size = 3 * MiB + 512, .copier_header = true, .game_size = true},
        {.size = 8 * MiB + 512, .copier_header = true, .game_size = true},
        {.size = 32 * KiB, .copier_header = false, .game_size = true},
        {.size = 1 * MiB + 256, .copier_header = false, .game_size = false},
        {.size = 32 * KiB + 1, .copier_header = false, .game_size = false},
        {.size = 1000000, .copier_header = false, .game_size = false},
        {.size = 31 * KiB, .copier_header = false, .game_size = false},
        {.size = 31 * KiB + 512, .copier_header = true, .game_size = false},
        {.size = 8 * MiB + 1 * KiB, .copier_header = false, .game_size = false},
        {.size = 16 * MiB, .copier_header = false, .game_size = false},
    };
    // The 1000000-byte case shows that a size which is neither a whole number of KiB nor 512 past
    // one keeps all its bytes and is not a game size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> file(c.size);
        const GameBytes game = game_of_file(file.data(), c.size);
        EXPECT_EQ(game.copier_header, c.copier_header);
        // The returned bytes point into the caller's buffer, 512 bytes in when a header is
        // dropped: 1 MiB + 512 gives file.data() + 512 and a size of exactly 1 MiB.
        EXPECT_EQ(game.bytes, file.data() + (c.copier_header ? 512 : 0));
        EXPECT_EQ(game.size, c.size - (c.copier_header ? 512 : 0));
        // game_file_size is given the size with any copier's header still in it: 31 KiB + 512
        // loses a header, yet 31 KiB is below 32 KiB, so it is not a game size.
        EXPECT_EQ(game_file_size(c.size), c.game_size);
    }
}

// The game's own board family, as doc/boards.md names each board's map.
TEST(JudgeGame, FindsEachBoardsHeaderWhereItsMapPutsItAndVerifiesTheChecksum)
{
    // Each case gives a board by its text name, the ROM and save RAM sizes to build, and the name
    // of the memory map judge_game must settle on.
    struct Case {
        const char* board;
        uint32_t size;
        uint32_t save;
        const char* map;
    } const cases[] = {
        {.board = "lorom", .size = 1 * MiB, .save = 0, .map = "LoROM"},
        {.board = "lorom", .size = 1536 * KiB, .save = 8 * KiB, .map = "LoROM"},
        {.board = "hirom", .size = 3 * MiB, .save = 8 * KiB, .map = "HiROM"},
        {.board = "exhirom", .size = 6 * MiB, .save = 8 * KiB, .map = "ExHiROM"},
        {.board = "sa1", .size = 2 * MiB, .save = 8 * KiB, .map = "SA-1"},
        {.board = "sdd1", .size = 4 * MiB, .save = 0, .map = "S-DD1"},
        {.board = "gsu1", .size = 1 * MiB, .save = 32 * KiB, .map = "SuperFX"},
        {.board = "spc7110", .size = 5 * MiB, .save = 8 * KiB, .map = "SPC7110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        BoardKind board;
        // The name must parse, or the game below would be built from an unset board.
        ASSERT_TRUE(board_kind_from_name(c.board, &board));
        const std::vector<uint8_t> rom = make_test_rom(test_game_for(board, c.size, c.save));
        // judge_game sees only the bare bytes in file order, with no bus, so it must find the
        // header and the map on its own.
        const GameJudgement game = judge_game(rom.data(), uint32_t(rom.size()));
        ASSERT_GE(game.map, 0);
        EXPECT_STREQ(memory_maps[game.map].name, c.map);
        EXPECT_EQ(title_text(game.header), "TEST GAME");
        EXPECT_TRUE(game.checksum_fits);
        // The checksum is compared with the fixture's own count over the same bytes, not with a
        // fixed number.
        EXPECT_EQ(game.checksum, test_checksum(rom));
        EXPECT_EQ(game.save_ram_size, c.save);
    }
}

// One good 2 MiB HiROM game, then copies of it, each spoiled in one way.
TEST(JudgeGame, TellsABadGameFromAGoodOne)
{
    BoardKind hirom;
    ASSERT_TRUE(board_kind_from_name("hirom", &hirom));
    const std::vector<uint8_t> good = make_test_rom(test_game_for(hirom, 2 * MiB, 0));
    struct Case {
        const char* what;
        std::vector<uint8_t> rom;
        bool judged;         // a header found to go by
        bool checksum_fits;
    };
    std::vector<uint8_t> changed = good;
    // One flipped bit far from the header leaves the header found, but the sum no longer matches.
    changed[0x123456] ^= 0x01;
    std::vector<uint8_t> unpaired = good;
    // Only the complement is spoiled, so the stored checksum and its complement no longer pair up,
    // although the header is still found.
    unpaired[0xFFC0 + 0x1C] ^= 0xFF;   // the complement's low byte
    // The first 32 KiB end before offset 0xFFC0, so the header is never reached.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 0x8000);
    const std::vector<uint8_t> noise(64 * KiB, 0x00);
    // A LoROM header where HiROM puts one, as a LoROM cartridge's bus shows it at 00:FFC0.
    TestGame misplaced_game = test_game_for(hirom, 2 * MiB, 0);
    // Only the map byte differs from the good game, so the header stands where HiROM expects one
    // but names another map, and judge_game is expected to take neither map.
    misplaced_game.map_byte = 0x20;
    const std::vector<uint8_t> misplaced = make_test_rom(misplaced_game);
    const Case cases[] = {
        {.what = "whole", .rom = good, .judged = true, .checksum_fits = true},
        {.what = "a byte changed", .rom = changed, .judged = true, .checksum_fits = false},
        {.what = "complement unpaired", .rom = unpaired, .judged = true, .checksum_fits = false},
        {.what = "cut before its header", .rom = cut, .judged = false, .checksum_fits = false},
        {.what = "no game", .rom = noise, .judged = false, .checksum_fits = false},
        {.what = "a header of another map's place", .rom = misplaced, .judged = false, .checksum_fits = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GameJudgement game = judge_game(c.rom.data(), uint32_t(c.rom.size()));
        // A map below 0 means no header was judged; in every such case the checksum must not count
        // as fitting.
        EXPECT_EQ(game.map >= 0, c.judged);
        EXPECT_EQ(game.checksum_fits, c.checksum_fits);
    }
}

} // namespace
