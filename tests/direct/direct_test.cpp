// The direct read against the in-process virtual reader holding test games on their boards: the
// exact ROM and battery RAM with only what the judgement needs served, mending under flaky
// contacts, a stuck data line, bytes that never settle, a reader lost mid-read, the lines named.
#include "bus.h"
#include "connector.h"
#include "direct.h"
#include "hashes.h"
#include "header.h"
#include "hex.h"
#include "maps.h"
#include "mend.h"
#include "progress.h"
#include "read_check.h"
#include "reader_bus.h"
#include "report.h"
#include "rom.h"
#include "save_ram.h"
#include "verdict.h"

#include "reader_fixture.h"
#include "report_lines.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Game {
    TestGame game;
    uint32_t ram_size;
};

// One game of each board, sizes that are and are not powers of two, with and without a save.
const Game games[] = {
    {{BoardKind::LoRom, 1 * MiB, 0x20, 0x02, 0x03, "DIRECT LOROM", 21}, 8 * KiB},
    {{BoardKind::LoRom, 2560 * KiB, 0x30, 0x00, 0x00, "DIRECT LOROM ODD", 22}, 0},
    {{BoardKind::LoRom, 512 * KiB, 0x20, 0x02, 0x07, "DIRECT LOROM BIG SAVE", 23}, 128 * KiB},
    {{BoardKind::HiRom, 3 * MiB, 0x31, 0x02, 0x05, "DIRECT HIROM", 24}, 32 * KiB},
    {{BoardKind::HiRom, 512 * KiB, 0x21, 0x02, 0x01, "DIRECT HIROM SMALL", 25}, 2 * KiB},
    {{BoardKind::ExHiRom, 6 * MiB, 0x35, 0x02, 0x03, "DIRECT EXHIROM", 26}, 8 * KiB},
};

class DirectTest : public ReaderTest {
protected:
    void load(const Game& game)
    {
        rom = make_test_rom(game.game);
        ram = seeded_noise(game.ram_size, game.game.seed + 100);
        reader_load_game(reader, rom, ram, game.game.board);
    }

    // Reads the cartridge straight from the reader into rom_read and ram_read.
    ExitStatus read(DirectOptions options = {})
    {
        analysis = read_direct(direct, options);
        check = read_check(direct);
        const ExitStatus status = direct_status(direct, analysis);
        if (analysis.map >= 0 && status != ExitStatus::Reader) {
            const MemoryMap& map = memory_maps[analysis.map];
            rom_read.resize(analysis.rom_size);
            extract_rom(direct.bus, map, analysis.rom_size, rom_read.data());
            ram_read.resize(analysis.save_ram_size);
            extract_save_ram(direct.bus, save_ram_window(analysis.header, map), analysis.save_ram_size, ram_read.data());
        }
        return status;
    }

    // What the reader served from DUMP.ROM, by its own record.
    uint64_t served() const
    {
        uint64_t bytes = 0;
        for (const TrafficEntry& entry : traffic(TrafficEntry::Read))
            bytes += entry.file == ReaderFile::Dump ? entry.length : 0;
        return bytes;
    }

    // How many times the reader served each byte of the bus, by its own record: reads of DUMP.ROM
    // land in the half the last select-half command chose.
    std::vector<uint8_t> reads_of_each_byte() const
    {
        std::vector<uint8_t> reads(kBusSize);
        uint32_t half = 0;
        for (const TrafficEntry& entry : reader.traffic) {
            if (entry.kind == TrafficEntry::CommandWrite && entry.bytes.size() > 3 && entry.bytes[2] == 0x04)
                half = entry.bytes[3];
            if (entry.kind == TrafficEntry::Read && entry.file == ReaderFile::Dump)
                for (size_t i = 0; i < entry.length; ++i)
                    ++reads[half * kHalfSize + entry.offset + i];
        }
        return reads;
    }

    // The game with one ROM byte changed past its header: a checksum that cannot fit, as some
    // genuine cartridges carry.
    void load_with_wrong_checksum(const Game& game)
    {
        load(game);
        rom[0x100] ^= 0x01;
        reader_load_game(reader, rom, ram, game.game.board);
    }

    std::vector<uint8_t> rom, ram, rom_read, ram_read;
    DirectRead direct;
    DumpAnalysis analysis;
    ReadCheck check;
};

TEST_F(DirectTest, EveryGameComesBackExactReadingOnlyWhatTheJudgementNeeds)
{
    for (const Game& game : games) {
        SCOPED_TRACE(game.game.title);
        SetUp();
        direct = DirectRead{};
        load(game);
        EXPECT_EQ(read(), ExitStatus::Done);
        EXPECT_TRUE(rom_read == rom);
        EXPECT_TRUE(ram_read == ram);
        // The header states the size rounded up to a power of two; every byte of the ROM and the
        // RAM read twice, and the samples.
        const uint64_t stated = std::bit_ceil(game.game.size);
        EXPECT_LE(served(), 2 * stated + 2 * game.ram_size + 256 * KiB);
        EXPECT_EQ(check.bytes_served, served());
        EXPECT_EQ(check.reads, 2);
        EXPECT_EQ(check.unsteady_bytes, 0u);
    }
}

// Straight from the reader, every board family under every kind of open bus, at the smallest and
// the largest size its games have, with 8 KiB of battery RAM where they have any: the game byte
// for byte with status 0, the S-DD1's 6 MiB and the SPC7110's data ROM in order through their bank
// registers; every register written back to its power-on value by the end.
TEST_F(DirectTest, EveryBoardFamilyComesBackExactUnderEveryOpenBus)
{
    for (size_t i = 0; i < boards.size(); ++i) {
        const Board& board = boards[i];
        for (const uint16_t kib : {board.sizes_kib.front(), board.sizes_kib.back()}) {
            const TestGame game = test_game_for(BoardKind(i), kib * KiB, 8 * KiB);
            for (const OpenBus open_bus : {OpenBus::High, OpenBus::Ff, OpenBus::Zero}) {
                SCOPED_TRACE(std::string(board.name) + ", " + std::to_string(kib) + " KiB, open bus " +
                             open_bus_name(open_bus));
                SetUp();
                direct = DirectRead{};
                rom = make_test_rom(game);
                ram = seeded_noise(8 * KiB, kib);
                reader_load_game(reader, rom, ram, BoardKind(i), open_bus);
                const ExitStatus status = read();
                EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
                const std::string name = board.name;
                const bool told = name == "sdd1" || name.starts_with("spc7110");
                const bool beyond_power_on = kib * KiB > board_power_on_reach(board);
                EXPECT_EQ(register_writes() > 0, told && beyond_power_on);
                if (beyond_power_on && !told) {
                    EXPECT_EQ(status, ExitStatus::Banked) << analysis.problem;
                    continue;
                }
                EXPECT_EQ(status, ExitStatus::Done) << analysis.problem;
                EXPECT_TRUE(rom_read == rom);
                // The ROM's verdict; the battery RAM's windows are judged elsewhere.
                EXPECT_EQ(analysis.verdict, DumpVerdict::Verified) << analysis.problem;
            }
        }
    }
}

// A repro cartridge's flash part larger than its game: the game, then the erased rest (0xFF,
// which sums to nothing), read straight from the reader at the game's own size with status 0.
TEST_F(DirectTest, AGameOnAFlashPartTwiceItsSizeComesBackAtItsOwnSize)
{
    const struct {
        BoardKind board;
        uint32_t size;
    } cases[] = {
        {BoardKind::LoRom, 512 * KiB}, {BoardKind::LoRom, 1 * MiB}, {BoardKind::LoRom, 1536 * KiB},
        {BoardKind::HiRom, 1 * MiB},   {BoardKind::HiRom, 1536 * KiB}, {BoardKind::HiRom, 2 * MiB},
    };
    for (const auto& c : cases) {
        const uint32_t part_size = 2 * std::bit_ceil(c.size);
        SCOPED_TRACE(std::string(board_kind_name(c.board)) + ", " + std::to_string(c.size / KiB) + " KiB on " +
                     std::to_string(part_size / KiB) + " KiB");
        const FlashPartKind* part = flash_part_of_size(part_size);
        ASSERT_NE(part, nullptr);
        SetUp();
        direct = DirectRead{};
        rom = make_test_rom(test_game_for(c.board, c.size, 0));
        ram.clear();
        reader_load_flash_cart(reader, *part, rom, ram, c.board);
        EXPECT_EQ(read(), ExitStatus::Done) << analysis.problem;
        EXPECT_EQ(analysis.rom_size, c.size);
        EXPECT_TRUE(rom_read == rom);
    }
}

// Dirty contacts over partly decoded boards, where the open bus lies beside the ROM: a read may
// end unverified, but never with status 0 and another game.
TEST_F(DirectTest, FlakyContactsOverPartlyDecodedBoardsNeverPassAWrongGame)
{
    for (const char* name : {"lorom-00-3f", "hirom-3chip"}) {
        BoardKind kind{};
        ASSERT_TRUE(board_kind_from_name(name, &kind)) << name;
        const Board& board = board_of(kind);
        const TestGame game{.board = kind, .size = 2560 * KiB > board.rom_reach ? 1536 * KiB : 2560 * KiB,
                            .map_byte = board.map_byte, .cartridge_type = board.type_byte, .seed = 31};
        for (const OpenBus open_bus : {OpenBus::High, OpenBus::Ff}) {
            for (const uint64_t seed : {1, 2, 3}) {
                SCOPED_TRACE(std::string(name) + ", open bus " + open_bus_name(open_bus) + ", seed " +
                             std::to_string(seed));
                SetUp();
                direct = DirectRead{};
                rom = make_test_rom(game);
                ram.clear();
                reader_load_game(reader, rom, ram, kind, open_bus);
                contacts_make_flaky(reader.contacts, 0.001, seed);
                const bool done = read() == ExitStatus::Done;
                EXPECT_TRUE(!done || rom_read == rom);
            }
        }
    }
}

TEST_F(DirectTest, FlakyContactsAreMendedIntoTheExactRom)
{
    load(games[0]);
    // About 300 flipped bytes in the first read of a 1 MiB game.
    contacts_make_flaky(reader.contacts, 0.0003, 7);
    EXPECT_EQ(read(), ExitStatus::Done);
    EXPECT_TRUE(rom_read == rom);
    EXPECT_TRUE(ram_read == ram);
    EXPECT_GE(check.reads, 2);
    EXPECT_GT(check.unsteady_bytes, 100u);
    EXPECT_FALSE(check.unsteady_ranges.empty());
    EXPECT_TRUE(check.unsettled.empty());
    // Each flip picks any of the eight data lines: hundreds of them show every one.
    ASSERT_EQ(check.flipped_lines.size(), 8u);
    EXPECT_EQ(check.flipped_lines[4].kind, 'D');
    EXPECT_EQ(check.flipped_lines[4].pin, 50);
    // Flips at random show no address line.
    EXPECT_TRUE(check.address_lines_wrong.empty());
    EXPECT_TRUE(check.address_lines_high.empty());
    EXPECT_TRUE(check.address_lines_low.empty());
}

// A dirty address contact sends a read now and then to the address with its line flipped: the
// odd reads are the bytes there, and the line is named by them, whichever game and line.
TEST_F(DirectTest, AnAddressLineThatLetsGoIsNamedByWhereTheOddReadsComeFrom)
{
    for (const auto& [game, line] : {std::pair{games[0], 3}, std::pair{games[3], 3}, std::pair{games[0], 9},
                                     std::pair{games[3], 17}}) {
        SCOPED_TRACE(std::string(game.game.title) + " A" + std::to_string(line));
        SetUp();
        direct = DirectRead{};
        load(game);
        reader.contacts = {};
        contacts_make_address_flaky(reader.contacts, line, 0.001, 11);
        // Two reads struck at the same byte agree on the same wrong byte: the status is the
        // mending's to settle, the line the report's to name.
        read();
        EXPECT_GT(check.unsteady_bytes, 100u);
        ASSERT_EQ(check.address_lines_wrong.size(), 1u);
        EXPECT_EQ(check.address_lines_wrong[0].line, line);
        EXPECT_EQ(check.address_lines_wrong[0].pin, address_line_pin(line));
        EXPECT_TRUE(check.address_lines_high.empty());
        EXPECT_TRUE(check.address_lines_low.empty());
    }
}

// A line every unsteady address holds at one level is named high or low as it is held, but only
// where chance would hardly do it: not for a few addresses, and never for a line every byte read
// holds at one level (A15 on a LoROM read).
TEST(AddressLines, ALineAllUnsteadyAddressesShareIsNamedOnlyWhereChanceWouldHardlyDoIt)
{
    const std::vector<uint8_t> image = seeded_noise(kBusSize, 5);
    DirectRead read;
    read.bus = bus_of_image(image.data());
    // The upper halves of banks 80-9F compared, in sectors of 4 KiB.
    read.sector_size = 0x1000;
    read.sector_reads.assign(kBusSize / read.sector_size, 1);
    for (uint32_t bank = 0x80; bank < 0xA0; ++bank)
        for (uint32_t sector = 8; sector < 16; ++sector)
            read.sector_reads[bank * 16 + sector] = 2;
    const auto addresses = [](uint32_t count, uint32_t set, uint32_t clear) {
        AddressSet chosen;
        const std::vector<uint8_t> noise = seeded_noise(3 * count, 6);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t random = uint32_t(noise[3 * i] << 16 | noise[3 * i + 1] << 8 | noise[3 * i + 2]);
            address_set_add(chosen, ((random % 0x20 + 0x80) << 16 | 0x8000 | (random & 0x7FFF) | set) & ~clear);
        }
        return chosen;
    };
    // Forty addresses holding A4 high and A9 and A17 low, each read as unsteady.
    read.unsteady = addresses(40, 1u << 4, 1u << 9 | 1u << 17);
    ReadCheck check = read_check(read);
    ASSERT_EQ(check.address_lines_high.size(), 1u);
    EXPECT_EQ(check.address_lines_high[0].line, 4);
    EXPECT_EQ(check.address_lines_high[0].pin, 13);
    ASSERT_EQ(check.address_lines_low.size(), 2u);
    EXPECT_EQ(check.address_lines_low[0].line, 9);
    EXPECT_EQ(check.address_lines_low[1].line, 17);
    // Six addresses share some lines by chance: none is named.
    read.unsteady = addresses(6, 0, 0);
    check = read_check(read);
    EXPECT_TRUE(check.address_lines_high.empty());
    EXPECT_TRUE(check.address_lines_low.empty());
}

TEST_F(DirectTest, AStuckDataLineReadsTheSameTwiceAndFailsTheChecksum)
{
    load(games[0]);
    reader.contacts.stuck_line = 3;
    EXPECT_EQ(read(), ExitStatus::NotVerified);
    EXPECT_EQ(analysis.verdict, DumpVerdict::ChecksumMismatch);
    EXPECT_EQ(check.reads, 3);
    EXPECT_EQ(check.unsteady_bytes, 0u);
    EXPECT_TRUE(check.unsettled.empty());
}

// A data line stuck at one level is named with its pin whatever else the read ends in: a header
// it spoils is refused (the reason then names the line too), a checksum it spoils fails.
TEST_F(DirectTest, AStuckDataLineIsNamedWhateverElseFails)
{
    for (int line = 0; line < 8; ++line) {
        SCOPED_TRACE(line);
        SetUp();
        direct = DirectRead{};
        load(games[0]);
        reader.contacts.stuck_line = line;
        const ExitStatus status = read();
        ASSERT_EQ(analysis.stuck_lines.size(), 1u);
        EXPECT_EQ(analysis.stuck_lines[0].line.kind, 'D');
        EXPECT_EQ(analysis.stuck_lines[0].line.line, line);
        EXPECT_EQ(analysis.stuck_lines[0].line.pin, data_line_pin(line));
        EXPECT_EQ(analysis.stuck_lines[0].level, 0);
        const std::string named = "D" + std::to_string(line) + " (pin " + std::to_string(data_line_pin(line)) +
                                  ") reads 0 in every byte: clean the contacts";
        if (status == ExitStatus::Unusable) {
            const std::string json = unwritten_json(3, analysis.problem, &analysis);
            EXPECT_NE(json.find("\"stuck_data_lines\":[{\"line\":\"D" + std::to_string(line) + "\""),
                      std::string::npos) << json;
            continue;
        }
        EXPECT_EQ(status, ExitStatus::NotVerified);
        const std::string text =
            report_text(analysis, hash_rom(rom_read.data(), analysis.rom_size), {"GAME.sfc", "", ""}, &check);
        EXPECT_NE(text.find("\nStuck      " + named + "\n"), std::string::npos) << text;
    }
    // Clean contacts name none.
    SetUp();
    direct = DirectRead{};
    load(games[0]);
    reader.contacts = {};
    EXPECT_EQ(read(), ExitStatus::Done);
    EXPECT_TRUE(analysis.stuck_lines.empty());
}

TEST_F(DirectTest, BytesThatNeverSettleAreListed)
{
    load(games[2]);
    // One read in ten flips a bit: now and then no value of a byte's reads comes three more times
    // than another.
    contacts_make_flaky(reader.contacts, 0.1, 3);
    EXPECT_EQ(read(), ExitStatus::NotVerified);
    EXPECT_FALSE(check.unsettled.empty());
    EXPECT_GT(check.unsteady_bytes, check.unsettled.size());
    EXPECT_TRUE(std::is_sorted(check.unsettled.begin(), check.unsettled.end()));
}

TEST(DirectStatus, BytesThatNeverSettledAreNoProofEvenWhereTheChecksumFits)
{
    DirectRead read;
    DumpAnalysis analysis{};
    analysis.verdict = DumpVerdict::Verified;
    EXPECT_EQ(direct_status(read, analysis), ExitStatus::Done);
    address_set_add(read.unsettled, 0x008000);
    EXPECT_EQ(direct_status(read, analysis), ExitStatus::NotVerified);
    read.noise = true;
    EXPECT_EQ(direct_status(read, analysis), ExitStatus::Unusable);
    read.bus.failed = true;
    EXPECT_EQ(direct_status(read, analysis), ExitStatus::Reader);
}

// Each byte's reads: kMostReads for one that never settles, never more; the ROM and RAM every byte
// at least twice, three times where the checksum does not fit.
TEST_F(DirectTest, EveryByteIsReadTwiceAndNoneMoreThanTheMostReads)
{
    const auto least_and_most = [](const std::vector<uint8_t>& reads, const std::vector<BusRange>& ranges) {
        int least = 255, most = 0;
        for (const BusRange& range : ranges)
            for (uint32_t a = range.address; a < range.address + range.length; ++a) {
                least = std::min<int>(least, reads[a]);
                most = std::max<int>(most, reads[a]);
            }
        return std::pair{least, most};
    };
    const auto rom_ranges = [&] {
        std::vector<BusRange> ranges;
        const MemoryMap& map = memory_maps[analysis.map];
        for (uint32_t offset = 0, run; offset < analysis.rom_size; offset += run) {
            const uint32_t address = rom_bus_address(map, offset, &run);
            run = std::min(run, analysis.rom_size - offset);
            if (address != kBusSize)
                ranges.push_back({address, run});
        }
        return ranges;
    };
    const struct Case {
        const char* what;
        const Game& game;
        bool wrong_checksum;
        double flaky;
        int least;         // reads of each byte of the ROM and of the RAM, at least
        uint32_t sector;   // the drive's, which reads again are counted in
    } cases[] = {
        {"clean", games[0], false, 0, 2, 512},
        {"a battery RAM smaller than a bus block", games[4], false, 0, 2, 512},
        {"a battery RAM smaller than a drive sector", games[4], false, 0, 2, 4 * KiB},
        {"a checksum that does not fit", games[4], true, 0, 3, 512},
        {"a checksum that does not fit, a RAM smaller than a drive sector", games[4], true, 0, 3, 4 * KiB},
        {"flaky contacts", games[0], false, 0.0003, 2, 512},
        {"flaky contacts, a checksum that does not fit", games[0], true, 0.0003, 3, 512},
        {"bytes that never settle", games[2], false, 0.25, 2, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        virtual_drive('E').sector_size = c.sector;
        direct = DirectRead{};
        c.wrong_checksum ? load_with_wrong_checksum(c.game) : load(c.game);
        contacts_make_flaky(reader.contacts, c.flaky, 5);
        read();
        ASSERT_GE(analysis.map, 0);
        const std::vector<uint8_t> reads = reads_of_each_byte();
        const auto [rom_least, rom_most] = least_and_most(reads, rom_ranges());
        const auto [ram_least, ram_most] = least_and_most(
            reads, save_ram_ranges(memory_maps[analysis.map], analysis.save_ram_size));
        EXPECT_GE(rom_least, c.least);
        EXPECT_EQ(check.reads, rom_least);
        EXPECT_GE(ram_least, c.least);
        EXPECT_LE(std::max(rom_most, ram_most), kMostReads);
        for (const uint32_t address : check.unsettled)
            EXPECT_EQ(reads[address], kMostReads) << bus_address_text(address);
        if (c.flaky == 0.25) {
            EXPECT_GT(check.unsettled_bytes, 0u);
        }
    }
}

// What the reader serves: the ROM and the RAM twice and the samples when all is well, three times
// when the checksum does not fit (the other maps weighed on their samples, not read in full).
TEST_F(DirectTest, ReadsStayWithinTheirBudget)
{
    for (const Game& game : {games[0], games[2], games[3], games[4]}) {
        SCOPED_TRACE(game.game.title);
        SetUp();
        direct = DirectRead{};
        load_with_wrong_checksum(game);
        EXPECT_EQ(read(), ExitStatus::NotVerified);
        EXPECT_EQ(analysis.verdict, DumpVerdict::ChecksumMismatch);
        EXPECT_TRUE(rom_read == rom);
        EXPECT_TRUE(ram_read == ram);
        const uint64_t stated = std::bit_ceil(game.game.size);
        EXPECT_LE(served(), 3 * (stated + game.ram_size) + 256 * KiB);
    }
}

// Flips that cancel in the checksum, or two reads flipped the same way, are found by reading
// again: over these seeds every read ends in the exact game, or says it did not.
TEST_F(DirectTest, FlakyReadsNeverPassAWrongGame)
{
    const struct Case {
        const Game& game;
        double flaky;
        bool all_done;   // every seed must end verified
    } cases[] = {
        {games[5], 0.001, true},    // two reads of 6 MiB share a few wrong bytes
        {games[3], 0.001, true},
        {games[2], 0.003, true},    // 128 KiB of RAM: two reads share a wrong byte now and then
        {games[0], 0.01, false},
    };
    for (const Case& c : cases) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(c.game.game.title + " seed " + std::to_string(seed));
            SetUp();
            direct = DirectRead{};
            load(c.game);
            contacts_make_flaky(reader.contacts, c.flaky, seed);
            const ExitStatus status = read();
            if (c.all_done) {
                EXPECT_EQ(status, ExitStatus::Done);
            }
            if (status == ExitStatus::Done) {
                EXPECT_TRUE(rom_read == rom);
                EXPECT_TRUE(ram_read == ram);
            }
        }
    }
}

// The battery RAM has no checksum behind it: through contacts dirty enough that a bit flips alike
// in three reads of a handful now and then (3% of bytes struck on each read), every byte settles,
// and on its true value.
TEST_F(DirectTest, FlakyReadsNeverPassAWrongSave)
{
    const Game& game = games[2];   // 128 KiB of RAM
    const MemoryMap& map = memory_maps[map_for_name("LoROM")];
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SetUp();
        virtual_drive('E').sector_size = 4 * KiB;
        direct = DirectRead{};
        load(game);
        contacts_make_flaky(reader.contacts, 0.03, seed);
        direct.bus = reader_bus(&direct.tally);
        const BusWindow& window = save_ram_window(read_header(direct.bus), map);
        read_save_ram(direct, window, game.ram_size, true);
        ASSERT_FALSE(bus_failed(direct.bus));
        ASSERT_FALSE(direct.noise);
        EXPECT_EQ(direct.unsettled.count, 0u);
        ram_read.resize(game.ram_size);
        extract_save_ram(direct.bus, window, game.ram_size, ram_read.data());
        EXPECT_TRUE(ram_read == ram);
    }
}

// Contacts so bad that most bytes read again come back different: the run stops early, with
// little read and little to report, and says why.
TEST_F(DirectTest, ReadsThatAreNoiseStopEarly)
{
    load(games[5]);
    contacts_make_flaky(reader.contacts, 0.5, 1);
    std::string problem;
    EXPECT_EQ(read_cartridge("E:", {}, direct, analysis, &problem), ExitStatus::Unusable);
    EXPECT_NE(problem.find("the reads are noise"), std::string::npos) << problem;
    EXPECT_NE(problem.find("is the cartridge seated?"), std::string::npos) << problem;
    // The first read of the ROM, and a little of the second.
    EXPECT_LE(served(), 9 * MiB);
    check = read_check(direct);
    EXPECT_LE(check.unsteady_ranges.size(), kMostListed);
    EXPECT_LE(check.unsettled.size(), kMostListed);
}

TEST_F(DirectTest, AReaderLostMidReadEndsWithTheReaderStatus)
{
    load(games[0]);
    // The reader answers the header and samples, then no more.
    virtual_host_fail(HostOp::Open, 40, true);
    EXPECT_EQ(read(), ExitStatus::Reader);
}

// A read failing at any point of the second and third reads and the mending, even once: never a
// result, though the reader answers again afterwards.
TEST_F(DirectTest, AReaderLostWhileMendingEndsWithTheReaderStatus)
{
    load(games[0]);
    contacts_make_flaky(reader.contacts, 0.0003, 7);
    ASSERT_EQ(read(), ExitStatus::Done);
    const int opens = virtual_host_count(HostOp::Open);
    for (int lost_at = opens / 2; lost_at <= opens; lost_at += std::max(1, opens / 50)) {
        SCOPED_TRACE(lost_at);
        SetUp();
        direct = DirectRead{};
        load(games[0]);
        contacts_make_flaky(reader.contacts, 0.0003, 7);
        virtual_host_fail(HostOp::Open, lost_at, false);
        EXPECT_EQ(read(), ExitStatus::Reader);
    }
}

TEST_F(DirectTest, ProgressIsOneLineUpdatedInPlaceOnlyWhenAsked)
{
    for (const bool shown : {true, false}) {
        SetUp();
        direct = DirectRead{};
        load(games[0]);
        testing::internal::CaptureStdout();
        read({.progress = shown});
        const std::string printed = testing::internal::GetCapturedStdout();
        if (!shown) {
            EXPECT_EQ(printed, "");
            continue;
        }
        // The first frame is the ROM's, with the size its header states: the header's own read,
        // before any step, draws nothing.
        EXPECT_EQ(printed.rfind("Reading ROM: 0.00 of 1.00 MiB", 0), 0u) << printed;
        EXPECT_EQ(printed.find('\n'), std::string::npos);
        EXPECT_EQ(printed.back(), '\r');
    }
}

// The line by the millisecond clock: nothing before a step, no rate before there is one, at most
// five frames a second however many reads, an unsteady sector's reads told apart from the step's,
// and every frame within an 80-column console.
TEST_F(DirectTest, ProgressRedrawsAFewTimesASecondAndSaysWhatItMends)
{
    const auto frames = [](const std::string& printed) {
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = printed.find('\r', at)) != std::string::npos; at = end + 1)
            lines.push_back(printed.substr(at, end - at));
        return lines;
    };
    Progress progress;
    progress.shown = true;
    virtual_clock_set(1000);
    testing::internal::CaptureStdout();
    progress_advance(progress, 4096);   // the header, before any step
    progress_step(progress, "ROM again", 2 * MiB);
    for (int i = 0; i < 100; ++i)
        progress_advance(progress, 1024);
    std::vector<std::string> lines = frames(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Reading ROM again: 0.00 of 2.00 MiB", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("KiB/s"), std::string::npos) << lines[0];

    // 1 MiB in 1 s at 1024 KiB/s; 1 MiB left takes a second more. Then 10 s of reads, a read
    // every 10 ms: 50 frames.
    testing::internal::CaptureStdout();
    virtual_clock_set(2000);
    progress_advance(progress, 1 * MiB - 100 * 1024);
    for (int i = 1; i <= 1000; ++i) {
        virtual_clock_set(2000 + uint32_t(i) * 10);
        progress_advance(progress, 1);
    }
    lines = frames(testing::internal::GetCapturedStdout());
    EXPECT_EQ(lines.front().rfind("Reading ROM again: 1.00 of 2.00 MiB, 1024 KiB/s, 0:01 left", 0), 0u)
        << lines.front();
    EXPECT_EQ(lines.size(), 51u);

    // Twelve unsteady sectors, each read seven times more: the line counts them, and their reads
    // are not the step's.
    testing::internal::CaptureStdout();
    const uint64_t done = progress.done;
    for (int sector = 0; sector < 12; ++sector) {
        virtual_clock_set(20000 + uint32_t(sector) * 300);
        progress_mending(progress, true);
        for (int r = 0; r < 7; ++r)
            progress_advance(progress, 4096);
        progress_mending(progress, false);
    }
    progress_end(progress);
    const std::string printed = testing::internal::GetCapturedStdout();
    lines = frames(printed);
    EXPECT_EQ(progress.done, done);
    EXPECT_EQ(lines[lines.size() - 2], "Reading ROM again: 1.00 of 2.00 MiB; re-reading 12 unsteady sectors" +
                                          std::string(79 - 67, ' '));
    EXPECT_EQ(lines.back(), std::string(79, ' '));
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(printed.find('\n'), std::string::npos);
}

// Each step counts in the unit of its whole size: a 32 KiB RAM or one sector read again is never
// "0.00 of 0.00 MiB".
TEST_F(DirectTest, ProgressCountsInTheUnitOfTheWholeStep)
{
    const struct {
        uint64_t planned;
        uint64_t done;
        const char* line;
    } cases[] = {
        {2 * MiB, 1 * MiB, "Reading RAM: 1.00 of 2.00 MiB"},
        {1 * MiB, 0, "Reading RAM: 0.00 of 1.00 MiB"},
        {32 * KiB, 8 * KiB, "Reading RAM: 8 of 32 KiB"},
        {4096, 0, "Reading RAM: 0 of 4 KiB"},
        {2 * KiB + 1, 2 * KiB, "Reading RAM: 2 of 3 KiB"},
        {512, 256, "Reading RAM: 256 of 512 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planned);
        Progress progress;
        progress.shown = true;
        virtual_clock_set(1000);
        progress_step(progress, "RAM", c.planned);
        progress.done = c.done;
        testing::internal::CaptureStdout();
        progress_advance(progress, 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        // No time has passed: no rate follows, only the blanks that fill the line.
        std::string line = printed.substr(0, printed.find('\r'));
        line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(line, c.line);
    }
}

// sfc-rom's whole read of the cartridge in the reader, found by the scan and held for the run:
// the status of each outcome, what it hands on to be written, and the report's words on it; or,
// for a reader lost or a cartridge that cannot be used, nothing to write and why.
struct RunCase {
    const char* name;
    void (*set_up)(CartReader& reader);
    ExitStatus status;
    const char* said;   // in the report, or in why nothing can be written
    int reads;          // every byte of the ROM had
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ReadCartridgeTest : public DirectTest, public testing::WithParamInterface<RunCase> {};

TEST_P(ReadCartridgeTest, TakesTheReaderReadsAndReports)
{
    const RunCase& c = GetParam();
    std::strcpy(drive_root, "");
    load(games[0]);
    c.set_up(reader);
    std::string problem;
    const ExitStatus status = read_cartridge(nullptr, {}, direct, analysis, &problem);
    ASSERT_EQ(status, c.status) << problem;
    if (!status_writes(status)) {
        // Why: the read's own words, or else the judgement's.
        const std::string why = problem.empty() ? analysis.problem : problem;
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        return;
    }
    EXPECT_STREQ(drive_root, "E:");
    check = read_check(direct);
    EXPECT_EQ(check.reads, c.reads);
    const MemoryMap& map = memory_maps[analysis.map];
    rom_read.resize(analysis.rom_size);
    extract_rom(direct.bus, map, analysis.rom_size, rom_read.data());
    ram_read.resize(analysis.save_ram_size);
    extract_save_ram(direct.bus, map, analysis.save_ram_size, ram_read.data());
    // Only a stuck data line leaves a ROM other than the game's.
    EXPECT_EQ(rom_read == rom, status == ExitStatus::Done);
    EXPECT_TRUE(ram_read == ram || reader.contacts.stuck_line >= 0);
    // Every byte of the ROM and of the RAM twice, whatever the checksum says.
    EXPECT_GE(served(), 2 * uint64_t(rom.size() + ram.size()));
    const std::string text = report_lines(
        report_text(analysis, hash_rom(rom_read.data(), analysis.rom_size), {"GAME.sfc", "GAME.srm", ""}, &check));
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReadCartridgeTest,
    testing::Values(
        RunCase{"Clean", [](CartReader&) {}, ExitStatus::Done,
                ": verified\nEvidence   two reads of every byte agree and the checksum fits\nRead       ", 2},
        RunCase{"Flaky", [](CartReader& r) { contacts_make_flaky(r.contacts, 0.0003, 7); },
                ExitStatus::Done,
                "\n           data lines flipped: all eight data lines\n           no address line stands out\n",
                2},
        RunCase{"StuckDataLine", [](CartReader& r) { r.contacts.stuck_line = 3; },
                ExitStatus::NotVerified, ": the reads agree; the cartridge's own checksum does not match it\n",
                3},
        RunCase{"LostMidRead", [](CartReader&) { virtual_host_fail(HostOp::Read, 40, true); },
                ExitStatus::Reader, "the reader stopped answering while the cartridge was read", 0},
        RunCase{"Blank", [](CartReader& r) { reader_load(r, std::vector<uint8_t>(kBusSize, 0)); },
                ExitStatus::Unusable, "no plausible cartridge header", 0},
        RunCase{"Noise", [](CartReader& r) { contacts_make_flaky(r.contacts, 0.5, 1); }, ExitStatus::Unusable,
                "the reads are noise", 0},
        RunCase{"NoReader", [](CartReader&) { virtual_drive('E').label = "DATA"; }, ExitStatus::Reader,
                "no cartridge reader was found; check that the reader is plugged in", 0},
        RunCase{"HeldByAnotherProgram",
                [](CartReader&) { virtual_drive('E').locked_until_ms = 2 * kReaderLockWaitMs; },
                ExitStatus::Reader, "another program is using the reader", 0}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(DirectTest, FlakyReadsSayHowManyBytesWereMended)
{
    load(games[0]);
    contacts_make_flaky(reader.contacts, 0.0003, 7);
    std::string problem;
    ASSERT_EQ(read_cartridge("E:", {}, direct, analysis, &problem), ExitStatus::Done) << problem;
    check = read_check(direct);
    const std::string verdict =
        ": verified after mending " + std::to_string(check.unsteady_bytes) + " bytes that read unsteadily\n";
    const std::string text =
        report_lines(report_text(analysis, hash_rom(rom.data(), uint32_t(rom.size())), {"GAME.sfc", "", ""}, &check));
    EXPECT_NE(text.find(verdict), std::string::npos) << text;
    EXPECT_NE(text.find("Unsteady   " + std::to_string(check.unsteady_bytes) + " bytes read differently in "),
              std::string::npos) << text;
}

// The picture of a clean direct read shows no unexplained cell, as the whole dump of the same game
// shows none: cells the read fetched only to weigh other maps are judged by the ROM they repeat.
TEST_F(DirectTest, ThePictureOfACleanReadShowsNoUnexplainedCell)
{
    for (const Game& game : games) {
        SCOPED_TRACE(game.game.title);
        SetUp();
        direct = DirectRead{};
        load(game);
        reader.contacts = {};
        ASSERT_EQ(read(), ExitStatus::Done);
        const std::vector<CellKind> cells = bus_cells(direct.bus, analysis);
        for (uint32_t cell = 0; cell < kCellCount; ++cell) {
            if (cells[cell] == CellKind::Unexplained)
                ADD_FAILURE() << "unexplained cell at " << bus_address_text(cell * kCellSize);
        }
    }
}

// The picture of a mended read marks each cell where reads disagreed, with the count and the
// data lines as its hover text; a dump file's picture (no read) has no marks.
TEST_F(DirectTest, ThePictureOfAMendedReadMarksTheCellsWhereReadsDisagreed)
{
    load(games[0]);
    contacts_make_flaky(reader.contacts, 0.0003, 7);
    std::string problem;
    ASSERT_EQ(read_cartridge("E:", {}, direct, analysis, &problem), ExitStatus::Done) << problem;
    check = read_check(direct);
    ASSERT_FALSE(check.unsteady_ranges.empty());

    EXPECT_TRUE(bus_picture(direct.bus, analysis, nullptr).marks.empty());
    const BusPicture picture = bus_picture(direct.bus, analysis, &check);
    ASSERT_EQ(picture.marks.size(), kCellCount);
    std::vector<bool> unsteady_cell(kCellCount);
    for (const BusRange& range : check.unsteady_ranges) {
        const uint32_t last = (range.address + range.length - 1) / kCellSize;
        for (uint32_t cell = range.address / kCellSize; cell <= last; ++cell)
            unsteady_cell[cell] = true;
    }
    uint64_t marked_bytes = 0;
    for (uint32_t cell = 0; cell < kCellCount; ++cell) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(picture.marks[cell].unsteady_bytes > 0, unsteady_cell[cell]);
        EXPECT_EQ(picture.marks[cell].flipped_lines, unsteady_cell[cell] ? 0xFF : 0x00);
        marked_bytes += picture.marks[cell].unsteady_bytes;
    }
    EXPECT_EQ(marked_bytes, check.unsteady_bytes);

    const BusRange& first = check.unsteady_ranges.front();
    const uint32_t cell = first.address / kCellSize;
    char where[32];
    std::snprintf(where, sizeof where, "%02X:%04X-%04X", (cell * kCellSize) >> 16, (cell * kCellSize) & 0xFFFF,
                  ((cell * kCellSize) & 0xFFFF) + kCellSize - 1);
    const std::string title = "<title>" + std::to_string(picture.marks[cell].unsteady_bytes) + " byte" +
                              (picture.marks[cell].unsteady_bytes == 1 ? "" : "s") + " read unsteadily at " +
                              where + "; data lines D0, D1, D2, D3, D4, D5, D6, D7 flipped</title>";
    const std::string svg = bus_picture_svg(picture);
    EXPECT_NE(svg.find(title), std::string::npos) << title;
    // The header line carries the read's own verdict.
    const std::string verdict =
        "checksum verified after mending " + std::to_string(check.unsteady_bytes) + " bytes";
    EXPECT_NE(svg.find(verdict), std::string::npos) << verdict;
}

} // namespace

namespace {

// An S-DD1 game beyond 4 MiB shows its fifth and sixth megabytes in C0-CF only once $4804 holds
// 4 or 5 (the chip's documented bank registers, 0 to 3 at power-on). Read straight from the
// reader it comes back in order, byte for byte; the register log ends with $4804 at 0 again,
// whether the read ends done, interrupted while the chip shows a later megabyte, with a read
// that fails once, or with the reader lost, which leaves the chip as written and is told so.
class SddOneTest : public DirectTest {
protected:
    void load_sdd1(uint32_t size)
    {
        BoardKind sdd1;
        ASSERT_TRUE(board_kind_from_name("sdd1", &sdd1));
        TestGame game = test_game_for(sdd1, size, 8 * KiB);
        game.title = "SDD1 PAGED";
        rom = make_test_rom(game);
        ram = seeded_noise(8 * KiB, size / KiB);
        reader_load_game(reader, rom, ram, sdd1);
        direct = DirectRead{};
    }

    // The Write call (1-based) of the first byte write into a register, 0 for none.
    int first_register_write() const
    {
        const std::vector<std::string>& writes = virtual_host_calls(HostOp::Write);
        const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
        for (size_t i = 0, command = 0; i < writes.size(); ++i)
            if (writes[i].find("CMD.CMD") != std::string::npos && commands[command++].bytes[2] == 3)
                return int(i) + 1;
        return 0;
    }
};

TEST_F(SddOneTest, AGameBeyondFourMegabytesComesBackInOrderAndTheRegistersAsAtPowerOn)
{
    for (const uint32_t size : {4 * MiB, 6 * MiB}) {
        SCOPED_TRACE(size / MiB);
        SetUp();
        load_sdd1(size);
        EXPECT_EQ(read(), ExitStatus::Done) << analysis.problem;
        EXPECT_EQ(analysis.rom_size, size);
        EXPECT_TRUE(rom_read == rom);
        EXPECT_TRUE(ram_read == ram);
        EXPECT_GE(check.reads, 2);
        EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
        EXPECT_EQ(register_writes() > 0, size > 4 * MiB);
        for (const TrafficEntry& entry : traffic(TrafficEntry::Register))
            EXPECT_EQ(entry.offset & 0xFFFF, 0x4804u);
    }
}

TEST_F(SddOneTest, WhateverEndsTheReadTheChipIsPutBackOrTheUserTold)
{
    load_sdd1(6 * MiB);
    ASSERT_EQ(read(), ExitStatus::Done);
    const int first_write = first_register_write();
    ASSERT_GT(first_write, 0);
    const int reads = virtual_host_count(HostOp::Read);

    // An interrupt as the chip is first told: the reads stop, the chip is put back, the run ends
    // interrupted with the interrupt never acted on half way.
    SetUp();
    load_sdd1(6 * MiB);
    virtual_host_interrupt_at(HostOp::Write, first_write);
    EXPECT_EQ(read(), ExitStatus::Interrupted);
    EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    EXPECT_LT(virtual_host_count(HostOp::Read), reads);

    // A read that fails once ends the run as the reader's fault; the chip is put back all the same.
    SetUp();
    load_sdd1(6 * MiB);
    virtual_host_fail(HostOp::Read, reads / 2, false);
    EXPECT_EQ(read(), ExitStatus::Reader);
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});

    // The reader lost once the chip is told: nothing takes the register back, and the user is told.
    SetUp();
    load_sdd1(6 * MiB);
    virtual_host_fail(HostOp::Write, first_write + 1, true);
    std::string problem;
    direct = DirectRead{};
    EXPECT_EQ(read_cartridge("E:", {}, direct, analysis, &problem), ExitStatus::Reader);
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{"S-DD1 bank C0-CF ($4804)"});
    EXPECT_NE(problem.find("left showing ROM megabyte 4 in banks C0-CF: unplug the cartridge"), std::string::npos)
        << problem;
}

// A dump of the bus, taken without writes, holds the first 4 MiB only: refused, the rest named,
// and the way to read it told.
TEST_F(SddOneTest, ADumpCannotHoldWhatTheChipShowsOnlyWhenTold)
{
    load_sdd1(6 * MiB);
    Bus bus = bus_of_image(reader.cartridge.data());
    const DumpAnalysis dumped = analyse_dump(bus, -1, 0);
    EXPECT_EQ(dumped.verdict, DumpVerdict::Banked);
    EXPECT_NE(dumped.problem.find("it holds 4 of the 8 MiB the header states"), std::string::npos) << dumped.problem;
    EXPECT_NE(dumped.problem.find("read it straight from the reader: sfc-rom --drive"), std::string::npos)
        << dumped.problem;
}

} // namespace
