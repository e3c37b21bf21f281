// The ROM layer against games laid onto the bus by the virtual reader's boards: the exact ROM and
// save RAM back for every map and for sizes that are not powers of two, the verdict, the map
// choice where the header misleads, banked ROM, and headers that are no header at all.
#include "rom.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

struct RoundTrip {
    TestGame game;
    uint32_t save_ram_size;
    const char* map;
};

std::vector<uint8_t> bus_of(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& save_ram,
                            BoardKind board)
{
    return board_bus_image(rom, save_ram, board);
}

DumpAnalysis analyse(const std::vector<uint8_t>& image, int forced_map, uint32_t forced_size)
{
    Bus bus = bus_of_image(image.data());
    return analyse_dump(bus, forced_map, forced_size);
}

std::vector<uint8_t> extracted_rom(const std::vector<uint8_t>& bus, const DumpAnalysis& analysis)
{
    std::vector<uint8_t> rom(analysis.rom_size);
    Bus image = bus_of_image(bus.data());
    extract_rom(image, memory_maps[analysis.map], analysis.rom_size, rom.data());
    return rom;
}

const RoundTrip round_trips[] = {
    {.game = {.board = BoardKind::LoRom, .size = 512 * KiB, .map_byte = 0x20},
     .save_ram_size = 0, .map = "LoROM"},
    {.game = {.board = BoardKind::LoRom, .size = 1536 * KiB, .map_byte = 0x30,
              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "LOROM ONE AND A HALF",
              .seed = 2}, .save_ram_size = 8 * KiB, .map = "LoROM"},
    {.game = {.board = BoardKind::LoRom, .size = 4 * MiB, .map_byte = 0x20,
              .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "LOROM FULL",
              .seed = 3}, .save_ram_size = 32 * KiB, .map = "LoROM"},
    {.game = {.board = BoardKind::LoRom, .size = 2560 * KiB, .map_byte = 0x20,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "LOROM TWO AND A HALF",
              .seed = 4}, .save_ram_size = 0, .map = "LoROM"},
    {.game = {.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
              .cartridge_type = 0x02, .ram_size_byte = 0x01, .title = "HIROM",
              .seed = 5}, .save_ram_size = 2 * KiB, .map = "HiROM"},
    {.game = {.board = BoardKind::HiRom, .size = 3 * MiB, .map_byte = 0x31,
              .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "HIROM THREE",
              .seed = 6}, .save_ram_size = 32 * KiB, .map = "HiROM"},
    {.game = {.board = BoardKind::HiRom, .size = 2560 * KiB, .map_byte = 0x21,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "HIROM TWO AND A HALF",
              .seed = 7}, .save_ram_size = 0, .map = "HiROM"},
    {.game = {.board = BoardKind::ExHiRom, .size = 6 * MiB, .map_byte = 0x35,
              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "EXHIROM SIX",
              .seed = 8}, .save_ram_size = 8 * KiB, .map = "ExHiROM"},
    {.game = {.board = BoardKind::ExHiRom, .size = 5 * MiB, .map_byte = 0x25,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "EXHIROM FIVE",
              .seed = 9}, .save_ram_size = 0, .map = "ExHiROM"},
    {.game = {.board = BoardKind::ExHiRom, .size = 8 * MiB - 128 * KiB, .map_byte = 0x25,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "EXHIROM ALMOST EIGHT",
              .seed = 10}, .save_ram_size = 0, .map = "ExHiROM"},
};

TEST(RomLayer, GivesBackTheExactRomAndSaveRamThroughEveryBoard)
{
    for (const RoundTrip& trip : round_trips) {
        SCOPED_TRACE(trip.game.title);
        // 7.875 MiB reaches 7E0000, the last ROM offset ExHiROM shows; it is a sum of six powers
        // of two, which the fixture's one-remainder checksum does not cover, so only its bytes
        // are compared.
        const bool simple_size = trip.game.size != 8 * MiB - 128 * KiB;
        const std::vector<uint8_t> rom = make_test_rom(trip.game);
        const std::vector<uint8_t> save_ram = seeded_noise(trip.save_ram_size, trip.game.seed + 100);
        const std::vector<uint8_t> bus = bus_of(rom, save_ram, trip.game.board);

        const DumpAnalysis analysis = analyse(bus, -1, 0);
        ASSERT_GE(analysis.map, 0) << analysis.problem;
        EXPECT_STREQ(memory_maps[analysis.map].name, trip.map) << map_reason(analysis);
        EXPECT_EQ(analysis.rom_size, rom.size());
        if (simple_size) {
            EXPECT_EQ(analysis.verdict, DumpVerdict::Verified) << map_reason(analysis);
        }
        EXPECT_TRUE(extracted_rom(bus, analysis) == rom);

        ASSERT_EQ(analysis.save_ram_size, trip.save_ram_size);
        std::vector<uint8_t> saved(analysis.save_ram_size);
        Bus image = bus_of_image(bus.data());
        extract_save_ram(image, memory_maps[analysis.map], analysis.save_ram_size, saved.data());
        EXPECT_TRUE(saved == save_ram);
    }
}

// The two tables a new map adds a row to, written apart: each board must have the map of its
// name, which finds its header where the board puts it and reaches as far, and each map a board,
// so that a game on every board comes back whole through its map.
TEST(RomLayer, EveryBoardHasTheMapOfItsNameAndEveryMapABoard)
{
    std::vector<int> boards_of_map(memory_maps.size());
    for (size_t i = 0; i < boards.size(); ++i) {
        const Board& board = boards[i];
        SCOPED_TRACE(board.name);
        const int map = map_for_name(board.name);
        ASSERT_GE(map, 0);
        ++boards_of_map[size_t(map)];
        EXPECT_EQ(map_for_byte(board.map_byte), map);
        EXPECT_EQ(memory_maps[size_t(map)].header_offset, board.header_offset);
        EXPECT_EQ(memory_maps[size_t(map)].rom_limit, board.rom_reach);

        // The least whole 64 KiB banks past the header's, with 8 KiB of battery RAM.
        const TestGame game{.board = BoardKind(i), .size = (board.header_offset / (64 * KiB) + 2) * 64 * KiB,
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
    for (size_t map = 0; map < memory_maps.size(); ++map)
        EXPECT_EQ(boards_of_map[map], 1) << memory_maps[map].name;
}

TEST(RomLayer, OneChangedByteTurnsTheVerdict)
{
    for (const RoundTrip& trip : {round_trips[1], round_trips[5], round_trips[7]}) {
        SCOPED_TRACE(trip.game.title);
        std::vector<uint8_t> rom = make_test_rom(trip.game);
        // In the part past the largest power of two, the part a wrong mirror would get wrong.
        rom[rom.size() - 0x1234] ^= 0x01;
        const std::vector<uint8_t> bus = bus_of(rom, {}, trip.game.board);
        const DumpAnalysis analysis = analyse(bus, -1, 0);
        EXPECT_EQ(analysis.verdict, DumpVerdict::ChecksumMismatch);
        ASSERT_GE(analysis.map, 0);
        EXPECT_STREQ(memory_maps[analysis.map].name, trip.map) << map_reason(analysis);
        EXPECT_TRUE(extracted_rom(bus, analysis) == rom);
    }
}

TEST(RomLayer, ChecksumCountsTheRemainderAsOftenAsItFitsTheLargestPart)
{
    // Zeros but for one byte of 0x10 in the largest power-of-two part and one of 0x07 past it.
    struct Case {
        BoardKind board;
        uint32_t size;
        uint16_t expected;
    } const cases[] = {
        {.board = BoardKind::LoRom, .size = 1 * MiB, .expected = 0x10 + 0x07},
        {.board = BoardKind::LoRom, .size = 1280 * KiB, .expected = 0x10 + 4 * 0x07},
        {.board = BoardKind::HiRom, .size = 2560 * KiB, .expected = 0x10 + 4 * 0x07},
        {.board = BoardKind::HiRom, .size = 3 * MiB, .expected = 0x10 + 2 * 0x07},
        {.board = BoardKind::ExHiRom, .size = 6 * MiB, .expected = 0x10 + 2 * 0x07},
        {.board = BoardKind::ExHiRom, .size = 5 * MiB, .expected = 0x10 + 4 * 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> rom(c.size, 0);
        rom[0x100] = 0x10;
        rom[c.size - 0x100] = 0x07;
        const std::vector<uint8_t> bus = bus_of(rom, {}, c.board);
        const int map = map_for_name(board_kind_name(c.board));
        Bus image = bus_of_image(bus.data());
        EXPECT_EQ(rom_checksum(image, memory_maps[map], c.size), c.expected);
    }
}

TEST(RomLayer, PaddingOfOneRepeatedByteIsDataNotAMirror)
{
    // A 512 KiB game whose second half is 0xFF padding, and a 3 MiB one whose last 512 KiB is.
    struct Case {
        BoardKind board;
        uint32_t size;
        uint32_t padded;   // how much of the ROM's end is the padding
    } const cases[] = {
        {.board = BoardKind::LoRom, .size = 512 * KiB, .padded = 256 * KiB},
        {.board = BoardKind::HiRom, .size = 3 * MiB, .padded = 512 * KiB},
    };
    for (const auto& [board, size, padded] : cases) {
        std::vector<uint8_t> rom = seeded_noise(size, 77);
        std::memset(rom.data() + size - padded, 0xFF, padded);
        const std::vector<uint8_t> bus = bus_of(rom, {}, board);
        const int map = map_for_name(board_kind_name(board));
        Bus image = bus_of_image(bus.data());
        EXPECT_EQ(real_rom_size(image, memory_maps[map], 0), size);
    }
}

// Unsteady contacts flip a byte here and there in what the size search compares; a byte or two a
// sector must not make a mirror new ROM, nor padding of one byte a mirror. A whole sector of other
// bytes among halves otherwise alike is other ROM all the same.
TEST(RomLayer, TheRealSizeForgivesAFewFlippedBytesButNotASectorOfOtherRom)
{
    for (const RoundTrip& trip : {round_trips[0], round_trips[4], round_trips[7], round_trips[8]}) {
        SCOPED_TRACE(trip.game.title);
        const std::vector<uint8_t> rom = make_test_rom(trip.game);
        std::vector<uint8_t> bus = bus_of(rom, {}, trip.game.board);
        const MemoryMap& map = memory_maps[map_for_name(trip.map)];
        // One flipped bit every 64 KiB of the offsets the board repeats, past the ROM; those at
        // each sampled sector beyond the stated size among them.
        for (uint32_t offset = trip.game.size; offset < map.rom_limit; offset += 0x10000) {
            for (const uint32_t at : {offset + 0x1234, offset}) {
                uint32_t run;
                const uint32_t address = rom_bus_address(map, at, &run);
                if (address != kBusSize)
                    bus[address] ^= 0x20;
            }
        }
        const DumpAnalysis analysis = analyse(bus, -1, 0);
        EXPECT_EQ(analysis.verdict, DumpVerdict::Verified) << analysis.problem;
        EXPECT_EQ(analysis.rom_size, trip.game.size);
        EXPECT_TRUE(extracted_rom(bus, analysis) == rom);
    }

    // Padding of 0xFF with a flipped byte in each quarter is still padding, hence data.
    std::vector<uint8_t> padded = seeded_noise(512 * KiB, 77);
    std::memset(padded.data() + 256 * KiB, 0xFF, 256 * KiB);
    for (uint32_t quarter = 0; quarter < 4; ++quarter)
        padded[256 * KiB + quarter * 64 * KiB + 0x321] = 0xFB;
    std::vector<uint8_t> bus = bus_of(padded, {}, BoardKind::LoRom);
    Bus image = bus_of_image(bus.data());
    EXPECT_EQ(real_rom_size(image, memory_maps[0], 0), 512 * KiB);

    // A 1 MiB ROM whose upper half repeats the lower but for 64 bytes of one sector.
    std::vector<uint8_t> almost = seeded_noise(1 * MiB, 78);
    std::memcpy(almost.data() + 512 * KiB, almost.data(), 512 * KiB);
    for (uint32_t i = 0; i < 64; ++i)
        almost[768 * KiB + 0x200 + i * 3] ^= 0x5A;
    bus = bus_of(almost, {}, BoardKind::LoRom);
    image = bus_of_image(bus.data());
    EXPECT_EQ(real_rom_size(image, memory_maps[0], 0), 1 * MiB);
}

TEST(RomLayer, TheBusOutweighsAMapByteThatMisleads)
{
    // A LoROM game whose header claims HiROM, and a HiROM game whose map byte names nothing.
    TestGame lying{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x21};
    std::vector<uint8_t> bus = bus_of(make_test_rom(lying), {}, lying.board);
    DumpAnalysis analysis = analyse(bus, -1, 0);
    ASSERT_GE(analysis.map, 0) << analysis.problem;
    EXPECT_STREQ(memory_maps[analysis.map].name, "LoROM");
    EXPECT_EQ(analysis.verdict, DumpVerdict::Verified);
    EXPECT_NE(map_reason(analysis).find("names HiROM, but the bus fits LoROM best"), std::string::npos)
        << map_reason(analysis);

    TestGame unnamed{.board = BoardKind::HiRom, .size = 2 * MiB, .map_byte = 0x2F};
    bus = bus_of(make_test_rom(unnamed), {}, unnamed.board);
    analysis = analyse(bus, -1, 0);
    ASSERT_GE(analysis.map, 0) << analysis.problem;
    EXPECT_STREQ(memory_maps[analysis.map].name, "HiROM");
    EXPECT_NE(map_reason(analysis).find("names no map"), std::string::npos) << map_reason(analysis);

    // A forced map or size is taken as given, and the verdict follows from it.
    analysis = analyse(bus, map_for_name("lorom"), 0);
    EXPECT_STREQ(memory_maps[analysis.map].name, "LoROM");
    EXPECT_EQ(analysis.verdict, DumpVerdict::ChecksumMismatch);
    analysis = analyse(bus, -1, 1 * MiB);
    EXPECT_EQ(analysis.rom_size, 1 * MiB);
    EXPECT_EQ(analysis.verdict, DumpVerdict::ChecksumMismatch);
}

TEST(RomLayer, ChipsThatBankTheRomAreRefused)
{
    struct Case {
        uint8_t map_byte, type;
        const char* chip;
    } const cases[] = {
        {0x23, 0x35, "SA-1"},     // SA-1 with RAM and battery
        {0x32, 0x43, "S-DD1"},    // S-DD1, fast LoROM-like map mode 2
        {0x3A, 0xF5, "SPC7110"},  // SPC7110, map mode A
        {0x20, 0x03, nullptr},    // DSP on a LoROM board: the ROM is all on the bus
        {0x20, 0x15, nullptr},    // Super FX with battery RAM
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map_byte);
        TestGame game{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = c.map_byte,
                      .cartridge_type = c.type};
        const std::vector<uint8_t> bus = bus_of(make_test_rom(game), {}, game.board);
        const DumpAnalysis analysis = analyse(bus, -1, 0);
        if (c.chip) {
            EXPECT_EQ(analysis.verdict, DumpVerdict::Banked);
            EXPECT_STREQ(analysis.chip, c.chip);
            EXPECT_NE(analysis.problem.find(c.chip), std::string::npos);
        } else {
            EXPECT_EQ(analysis.verdict, DumpVerdict::Verified);
        }
    }
}

TEST(RomLayer, BusesWithoutAPlausibleHeaderAreNoDump)
{
    const std::vector<uint8_t> zeros(kBusSize, 0x00), ones(kBusSize, 0xFF);
    const std::vector<uint8_t> random = seeded_noise(kBusSize, 4242);
    // A good header with the reset vector below ROM, and one with only three of six checks.
    TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21};
    std::vector<uint8_t> low_reset = bus_of(make_test_rom(game), {}, game.board);
    low_reset[0xFFFD] = 0x7F;
    std::vector<uint8_t> three_checks = bus_of(make_test_rom(game), {}, game.board);
    three_checks[0xFFC0] = 0x01;   // title
    three_checks[0xFFD7] = 0x20;   // ROM size
    three_checks[0xFFDE] ^= 0x01;  // checksum pair
    for (const std::vector<uint8_t>* bus :
         std::initializer_list<const std::vector<uint8_t>*>{&zeros, &ones, &random, &low_reset,
                                                            &three_checks}) {
        const DumpAnalysis analysis = analyse(*bus, -1, 0);
        EXPECT_EQ(analysis.verdict, DumpVerdict::NotADump);
        EXPECT_NE(analysis.problem.find("no plausible cartridge header"), std::string::npos);
    }
}

TEST(RomLayer, SaveRamRangesFollowEachMapsWindow)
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
              (Ranges{{0x206000, 0x2000}, {0x216000, 0x2000}, {0x226000, 0x2000}, {0x236000, 0x2000}}));
    EXPECT_EQ(ranges(map_for_name("ExHiROM"), 8 * KiB), (Ranges{{0x806000, 0x2000}}));
    // Every window holds the largest battery RAM a header can state.
    for (const MemoryMap& map : memory_maps) {
        uint32_t held = 0;
        for (const BusRange& range : save_ram_ranges(map, kMaxSaveRamSize))
            held += range.length;
        EXPECT_EQ(held, kMaxSaveRamSize) << map.name;
    }
}

TEST(RomLayer, TitlesReadAsJisX0201WithoutTheirPadding)
{
    // 0xB1 and 0xB2 are katakana A and I, U+FF71 and U+FF72 as half-width forms.
    RomHeader header{};
    std::memcpy(header.title, "\xB1\xB2 GAME\x01             ", sizeof header.title);
    EXPECT_EQ(title_text(header), "\xEF\xBD\xB1\xEF\xBD\xB2 GAME?");
    EXPECT_FALSE(judge_header(header).title_printable);
    std::memcpy(header.title, "PADDED WITH ZEROS\0\0\0\0", sizeof header.title);
    EXPECT_EQ(title_text(header), "PADDED WITH ZEROS");
    EXPECT_TRUE(judge_header(header).title_printable);
}

TEST(RomLayer, HashesMatchPublishedTestVectors)
{
    // CRC-32 check value and the FIPS 180 "abc" vectors.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(hash_rom(digits, sizeof digits).crc32, 0xCBF43926u);
    const uint8_t abc[] = {'a', 'b', 'c'};
    const RomHashes hashes = hash_rom(abc, sizeof abc);
    EXPECT_EQ(hex_text(hashes.sha1, sizeof hashes.sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex_text(hashes.sha256, sizeof hashes.sha256),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace

// What each board of the virtual reader shows again in its mirrors is what the map says it
// mirrors, and the report says so.
TEST(RomLayer, MirrorsAgreeOnEveryBoardsOwnLayout)
{
    for (const RoundTrip& trip : round_trips) {
        SCOPED_TRACE(trip.game.title);
        const std::vector<uint8_t> bus =
            bus_of(make_test_rom(trip.game), seeded_noise(trip.save_ram_size, 5), trip.game.board);
        const DumpAnalysis analysis = analyse(bus, -1, 0);
        ASSERT_GE(analysis.map, 0) << analysis.problem;
        EXPECT_TRUE(analysis.evidence[analysis.map].mirrors_agree);
        EXPECT_NE(map_reason(analysis).find("mirrors agree"), std::string::npos) << map_reason(analysis);
    }
}

TEST(RomLayer, AHeaderFailingTwoOfItsChecksStillCounts)
{
    TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21};
    std::vector<uint8_t> bus = bus_of(make_test_rom(game), {}, game.board);
    bus[0xFFC0] = 0x01;   // title
    bus[0xFFD9] = 0x7F;   // region
    const DumpAnalysis analysis = analyse(bus, -1, 0);
    EXPECT_NE(analysis.verdict, DumpVerdict::NotADump) << analysis.problem;
    EXPECT_FALSE(analysis.judgement.title_printable);
    EXPECT_FALSE(analysis.judgement.region_known);
}

TEST(RomLayer, AMatchingChecksumWithABrokenComplementIsAMismatch)
{
    // The complement moved by one and another byte by one the other way: the sum still matches.
    TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21};
    std::vector<uint8_t> rom = make_test_rom(game);
    uint8_t& complement_low = rom[header_offset(game.board) + 0x1C];
    const int step = complement_low < 0xFF ? 1 : -1;
    complement_low = uint8_t(complement_low + step);
    uint32_t other = 0x1000;
    while (rom[other] == (step > 0 ? 0x00 : 0xFF))
        ++other;
    rom[other] = uint8_t(rom[other] - step);
    const std::vector<uint8_t> bus = bus_of(rom, {}, game.board);
    const DumpAnalysis analysis = analyse(bus, -1, 0);
    EXPECT_EQ(analysis.checksum, analysis.header.checksum);
    EXPECT_FALSE(analysis.judgement.checksum_pair);
    EXPECT_EQ(analysis.verdict, DumpVerdict::ChecksumMismatch);
}

// Coprocessor boards state their battery RAM in the extended header when the header's own RAM
// size byte is 0; other boards' extended header says nothing of it.
TEST(RomLayer, SaveRamSizeComesFromTheExtendedHeaderOnCoprocessorBoards)
{
    struct Case {
        uint8_t type, ram_size_byte, developer, expansion_ram_byte;
        uint32_t size;
    } const cases[] = {
        {0x15, 0x00, 0x33, 0x05, 32 * KiB},   // Super FX with RAM and battery, size extended only
        {0x15, 0x03, 0x33, 0x05, 8 * KiB},    // the header's own byte first
        {0x15, 0x00, 0x01, 0x05, 0},          // no extended header to read
        {0x02, 0x00, 0x33, 0x05, 0},          // no coprocessor
        {0x14, 0x00, 0x33, 0x05, 0},          // no battery
    };
    for (const Case& c : cases) {
        RomHeader header{};
        header.cartridge_type = c.type;
        header.ram_size_byte = c.ram_size_byte;
        header.developer = c.developer;
        header.expansion_ram_byte = c.expansion_ram_byte;
        EXPECT_EQ(save_ram_size(header), c.size) << std::hex << int(c.type) << " " << int(c.developer);
    }
}
