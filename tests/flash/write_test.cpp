// sfc-flash's library against the in-process virtual reader: the table of parts, the round's
// plan and the batches' byte writes, and whole writes onto flash cartridges of the reader's model,
// with the refusals that erase nothing, a part slower than the reader's pace, the erase's line,
// interrupts between sectors and a resume.
#include "flash.h"
#include "voice_record.h"
#include "reader_fixture.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

void PrintTo(ExitStatus status, std::ostream* out)
{
    *out << status_code(status);
}

namespace {

TEST(FlashParts, EachRowsSectorsFillItsPartAndItsCodesAreItsOwn)
{
    std::set<std::pair<int, int>> codes;
    for (int i = 0; i < flash_part_count; ++i) {
        const FlashPart& part = flash_parts[i];
        uint32_t total = 0;
        for (const SectorRun& run : part.sectors)
            total += run.size * run.count;
        EXPECT_EQ(total, part.size) << part.name;
        EXPECT_TRUE(codes.insert({part.maker_code, part.device_code}).second) << part.name;
        EXPECT_EQ(find_flash_part(part.maker_code, part.device_code), &part) << part.name;
    }
    EXPECT_EQ(find_flash_part(0x01, 0x00), nullptr);
}

// The parts the virtual reader's flash cartridges carry are known here, as their datasheets give
// them; unlock bypass is never taken for a part that does not answer it (a part the table leaves
// without is written the slower way).
TEST(FlashParts, KnowsEveryPartOfTheVirtualReader)
{
    for (uint32_t size : {512 * KiB, 1 * MiB, 2 * MiB, 4 * MiB, 8 * MiB}) {
        const FlashPartKind* kind = flash_part_of_size(size);
        ASSERT_NE(kind, nullptr) << size;
        const FlashPart* part = find_flash_part(kind->maker, kind->device);
        ASSERT_NE(part, nullptr) << kind->name;
        EXPECT_EQ(part->size, kind->size) << kind->name;
        EXPECT_TRUE(!part->unlock_bypass || kind->unlock_bypass) << kind->name;
    }
}

struct SectorsCase {
    const char* part;
    uint32_t size;
    std::vector<FlashSector> sectors;
};

void PrintTo(const SectorsCase& c, std::ostream* os) { *os << c.part << " below " << c.size; }

class SectorsBelowTest : public testing::TestWithParam<SectorsCase> {};

// From the datasheets' sector tables: a bottom boot part begins 16, 8, 8 and 32 KiB; a top boot
// part ends so; uniform parts are 64 KiB throughout.
TEST_P(SectorsBelowTest, AreTheSectorsHoldingTheGame)
{
    const SectorsCase& c = GetParam();
    const FlashPart* part = nullptr;
    for (int i = 0; i < flash_part_count; ++i)
        if (std::string(flash_parts[i].name) == c.part)
            part = &flash_parts[i];
    ASSERT_NE(part, nullptr);
    const std::vector<FlashSector> sectors = sectors_below(*part, c.size);
    ASSERT_EQ(sectors.size(), c.sectors.size());
    for (size_t i = 0; i < sectors.size(); ++i) {
        EXPECT_EQ(sectors[i].first, c.sectors[i].first) << i;
        EXPECT_EQ(sectors[i].size, c.sectors[i].size) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SectorsBelowTest,
    testing::Values(
        SectorsCase{"Am29LV160DB", 0x10000, {{0, 0x4000}, {0x4000, 0x2000}, {0x6000, 0x2000}, {0x8000, 0x8000}}},
        SectorsCase{"Am29LV160DB", 0x10001,
                    {{0, 0x4000}, {0x4000, 0x2000}, {0x6000, 0x2000}, {0x8000, 0x8000}, {0x10000, 0x10000}}},
        SectorsCase{"Am29F080B", 0x20000, {{0, 0x10000}, {0x10000, 0x10000}}},
        SectorsCase{"Am29F080B", 1, {{0, 0x10000}}}));

// A part of four sectors of four bytes, small enough to see every byte.
const FlashPart tiny_part = {.maker = "Test", .maker_code = 0, .device_code = 0, .name = "tiny",
                             .size = 16, .sectors = {{4, 4}}, .unlock_bypass = false};

struct PlanCase {
    const char* name;
    std::vector<uint8_t> game;
    std::vector<uint8_t> chip;
    std::vector<uint32_t> erase;     // first offsets of the sectors erased
    std::vector<uint32_t> program;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanRoundTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanRoundTest, ErasesWhereABitMustGoBackToOneAndProgramsWhatDiffers)
{
    const PlanCase& c = GetParam();
    ASSERT_EQ(c.game.size(), c.chip.size());
    const RoundPlan plan = plan_round(tiny_part, c.game.data(), c.chip.data(), uint32_t(c.game.size()));
    std::vector<uint32_t> erased;
    for (const FlashSector& sector : plan.erase)
        erased.push_back(sector.first);
    EXPECT_EQ(erased, c.erase);
    EXPECT_EQ(plan.program, c.program);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRoundTest,
    testing::Values(
        PlanCase{"erased: every byte but 0xFF", {0x12, 0xFF, 0x00, 0x80, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, {0, 2, 3}},
        PlanCase{"written already", {0x12, 0xFF, 0x00, 0x80, 0x01}, {0x12, 0xFF, 0x00, 0x80, 0x01}, {}, {}},
        // 0x13 AND 0x12 is 0x12: programming clears the bit that is left.
        PlanCase{"a byte with bits still to clear", {0x12, 0x34}, {0x13, 0x34}, {}, {0}},
        // 0x10 lacks bit 1 of 0x12: only an erase gives it back, and then the whole sector anew.
        PlanCase{"a byte needing a bit back", {0x12, 0x34, 0xFF, 0x56, 0x78}, {0xFF, 0x34, 0xFF, 0x10, 0x78},
                 {0}, {0, 1, 3}},
        PlanCase{"the second sector only", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 0, 0xFF}, {4}, {4, 5, 6, 7}},
        // Each sector's first byte alone needing a bit back.
        PlanCase{"the first byte of the part", {0x12, 2, 3, 4}, {0x10, 2, 3, 4}, {0}, {0, 1, 2, 3}},
        PlanCase{"the first byte of the second sector", {1, 2, 3, 4, 0x12, 6, 7, 8}, {1, 2, 3, 4, 0x10, 6, 7, 8},
                 {4}, {4, 5, 6, 7}}));

// The byte writes of a batch, as the datasheets' program sequence gives them in byte mode, at the
// bus addresses the boards show ROM offsets 0 and 0x8000 at (LoROM 80:8000 and 81:8000, HiROM
// C0:0000 and C0:8000).
TEST(FillBatch, SendsTheProgramCyclesAtEachOffsetsBusAddress)
{
    const std::vector<uint8_t> game = [] {
        std::vector<uint8_t> bytes(0x10000, 0xFF);
        bytes[0] = 0x12;
        bytes[0x8000] = 0x34;
        return bytes;
    }();
    const std::vector<uint32_t> offsets = {0, 0x8000};
    struct Case {
        int map;
        Pacing pacing;
        std::vector<std::pair<CartAddress, uint8_t>> writes;
    };
    const Case cases[] = {
        {map_for_name("lorom"), {false, 0},
         {{0x8AAA, 0xAA}, {0x8555, 0x55}, {0x8AAA, 0xA0}, {0x808000, 0x12},
          {0x8AAA, 0xAA}, {0x8555, 0x55}, {0x8AAA, 0xA0}, {0x818000, 0x34}}},
        {map_for_name("hirom"), {true, 0}, {{0x8AAA, 0xA0}, {0xC00000, 0x12}, {0x8AAA, 0xA0}, {0xC08000, 0x34}}},
        {map_for_name("hirom"), {true, 2},
         {{0x8AAA, 0xA0}, {0xC00000, 0x12}, {0x8AAA, 0xF0}, {0x8AAA, 0xF0},
          {0x8AAA, 0xA0}, {0xC08000, 0x34}, {0x8AAA, 0xF0}, {0x8AAA, 0xF0}}},
    };
    for (const Case& c : cases) {
        CartAddress addresses[kByteWriteBatch];
        uint8_t values[kByteWriteBatch];
        size_t next = 0;
        const int32_t count = fill_batch(memory_maps[c.map], game.data(), offsets, &next, c.pacing, addresses, values);
        EXPECT_EQ(next, offsets.size());
        std::vector<std::pair<CartAddress, uint8_t>> writes;
        for (int32_t i = 0; i < count; ++i)
            writes.push_back({addresses[i], values[i]});
        EXPECT_EQ(writes, c.writes) << memory_maps[c.map].name << " bypass " << c.pacing.bypass;
    }
}

// A batch carries whole programs only: 64 of four writes, 128 of two, 42 of six.
TEST(FillBatch, FillsABatchWithWholePrograms)
{
    const std::vector<uint8_t> game(0x10000, 0x00);
    std::vector<uint32_t> offsets(300);
    for (uint32_t i = 0; i < offsets.size(); ++i)
        offsets[i] = i;
    const std::pair<Pacing, int32_t> cases[] = {{{false, 0}, 64}, {{true, 0}, 128}, {{false, 2}, 42}};
    for (const auto& [pacing, programs] : cases) {
        CartAddress addresses[kByteWriteBatch];
        uint8_t values[kByteWriteBatch];
        size_t next = 0;
        const int32_t count = fill_batch(memory_maps[0], game.data(), offsets, &next, pacing, addresses, values);
        EXPECT_EQ(next, size_t(programs));
        EXPECT_EQ(count, programs * ((pacing.bypass ? 2 : 4) + pacing.pause_writes));
    }
}

// ---- Whole writes onto the virtual reader's flash cartridges -----------------------------------

// Runs a command with what it printed on standard output in *output and, when errors is given,
// what it said on standard error in *errors.
ExitStatus run_flash(ExitStatus (*command)(const FlashOptions&, const Voice&), const FlashOptions& options,
                     std::string* output = nullptr, std::string* errors = nullptr)
{
    if (errors)
        testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const ExitStatus status = command(options, console_voice("sfc-flash"));
    const std::string printed = testing::internal::GetCapturedStdout();
    if (errors)
        *errors = testing::internal::GetCapturedStderr();
    if (output)
        *output = printed;
    return status;
}

// Whether a problem was told in the helper programs' voice: one line on standard error that
// begins with the program's name and holds words, and none of it on standard output.
testing::AssertionResult told(const std::string& out, const std::string& err, const std::string& words)
{
    const size_t at = err.find(words);
    if (at == std::string::npos)
        return testing::AssertionFailure() << "no '" << words << "' on standard error: " << err;
    const size_t line = err.rfind('\n', at);
    if (err.compare(line == std::string::npos ? 0 : line + 1, 11, "sfc-flash: ") != 0)
        return testing::AssertionFailure() << "not in sfc-flash's voice: " << err;
    if (out.find(words) != std::string::npos)
        return testing::AssertionFailure() << "'" << words << "' on standard output too: " << out;
    return testing::AssertionSuccess();
}

class FlashWriteTest : public ReaderTest {
protected:
    // An erased flash cartridge of a part of part_size on the board, and the game in game.sfc.
    void load(const TestGame& game, uint32_t part_size)
    {
        rom = make_test_rom(game);
        const FlashPartKind* part = flash_part_of_size(part_size);
        ASSERT_NE(part, nullptr);
        reader_load_flash_cart(reader, *part, {}, {}, game.board);
        virtual_host_files()["game.sfc"] = rom;
    }

    bool cartridge_holds_game() const
    {
        return std::equal(rom.begin(), rom.end(), reader.flash.cells.begin());
    }

    // What the part did, by event ("program", "lost", "erase-sector", "erase-chip").
    int flash_events(const std::string& event) const
    {
        int count = 0;
        for (const TrafficEntry& entry : reader.traffic)
            count += entry.kind == TrafficEntry::Flash && event == entry.event;
        return count;
    }

    // The command write, counted from the run's first, during which the part began the
    // occurrence-th event of its kind; 0 when it never did.
    int write_beginning(const std::string& event, int occurrence) const
    {
        int writes = 0;
        for (const TrafficEntry& entry : reader.traffic) {
            writes += entry.kind == TrafficEntry::CommandWrite;
            if (entry.kind == TrafficEntry::Flash && event == entry.event && --occurrence == 0)
                return writes;
        }
        return 0;
    }

    std::vector<uint8_t> rom;
};

struct WriteCase {
    const char* name;
    TestGame game;
    uint32_t part_size;
    bool chip_erase;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class FlashWriteCaseTest : public FlashWriteTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(FlashWriteCaseTest, WritesTheGameAndReadsItBackTheSame)
{
    const WriteCase& c = GetParam();
    load(c.game, c.part_size);
    std::string out;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .chip_erase = c.chip_erase}, &out), ExitStatus::Done) << out;
    EXPECT_TRUE(cartridge_holds_game());
    EXPECT_NE(out.find("Wrote game.sfc: the cartridge reads back the same\n"), std::string::npos) << out;
    EXPECT_EQ(flash_events("lost"), 0);
    // The game's 64 KiB sectors, or the chip.
    EXPECT_EQ(flash_events("erase-sector"), c.chip_erase ? 0 : int(c.game.size / 0x10000));
    EXPECT_EQ(flash_events("erase-chip"), c.chip_erase ? 1 : 0);
    // The erase's progress line is a console's, never in what is captured here.
    if (!c.chip_erase) {
        EXPECT_NE(out.find("Erasing 2 sectors\nErased 2 sectors\n"), std::string::npos) << out;
    } else {
        EXPECT_NE(out.find("Erasing the whole chip: this cannot be stopped once begun, and can take a "
                           "minute or two; an interrupt is answered once it ends\nWrote game.sfc"),
                  std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FlashWriteCaseTest,
    testing::Values(
        // Am29F040B: four writes a byte.
        WriteCase{"LoROM on a part without bypass",
                  {.board = BoardKind::LoRom, .size = 128 * KiB, .map_byte = 0x20, .title = "FLASH LOROM", .seed = 3},
                  512 * KiB, false},
        // Am29LV017D: two.
        WriteCase{"HiROM with unlock bypass",
                  {.board = BoardKind::HiRom, .size = 128 * KiB, .map_byte = 0x21, .title = "FLASH HIROM", .seed = 4},
                  2 * MiB, false},
        WriteCase{"LoROM with the chip erase",
                  {.board = BoardKind::LoRom, .size = 128 * KiB, .map_byte = 0x20, .title = "FLASH CHIP", .seed = 5},
                  512 * KiB, true}));

// On a console the erase draws one line of its own, the sectors done and the time the rest
// will take at the pace so far (a sector takes the reader's 700 ms and the polls' 333 ms steps),
// never the part's raw status; a chip erase shows the seconds it has run.
TEST_F(FlashWriteTest, TheEraseLineCountsSectorsAndTimeLeft)
{
    const struct {
        const char* name;
        bool chip_erase;
        std::vector<std::string> lines;
    } cases[] = {
        {"sectors", false,
         {"Erasing 2 sectors\n", "Erasing: 0 of 2 sectors", "Erasing: 1 of 2 sectors, 0:01 left", "Erased 2 sectors\n"}},
        {"chip", true, {"Erasing the whole chip: 0 s ", "Erasing the whole chip: 5 s "}},
    };
    for (const auto& c : cases) {
        SetUp();
        virtual_host_stdout_console(true);
        console_prepare();
        load({.board = BoardKind::LoRom, .size = 128 * KiB, .map_byte = 0x20, .title = "FLASH LINE", .seed = 15},
             512 * KiB);
        std::string out;
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .chip_erase = c.chip_erase, .progress = true}, &out), ExitStatus::Done)
            << c.name << ": " << out;
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find(line), std::string::npos) << c.name << ": " << line << " in " << out;
        for (const char* raw : {"4C08", "084C", "Time:"})
            EXPECT_EQ(out.find(raw), std::string::npos) << c.name << ": " << raw << " in " << out;
    }
    // The tests after this one print into no console.
    virtual_host_stdout_console(false);
    console_prepare();
}

const TestGame tiny_lorom = {.board = BoardKind::LoRom, .size = 32 * KiB, .map_byte = 0x20,
                             .title = "FLASH TINY", .seed = 6};
const TestGame small_lorom = {.board = BoardKind::LoRom, .size = 64 * KiB, .map_byte = 0x20,
                              .title = "FLASH SMALL", .seed = 7};

// No flash answers on a cartridge of mask ROM: nothing erased, not even an erase sequence sent.
// The library prints nothing itself: its lines, problems and progress all reach the voice its
// program gives it, each kind apart and each line without its end.
TEST_F(FlashWriteTest, SaysEverythingThroughTheVoiceItIsGiven)
{
    load({.board = BoardKind::LoRom, .size = 128 * KiB, .map_byte = 0x20, .title = "FLASH VOICE", .seed = 16},
         512 * KiB);
    VoiceRecord said;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(flash_write({.game = "game.sfc", .progress = true}, said.voice()), ExitStatus::Done);
    EXPECT_EQ(flash_write({.game = "missing.sfc"}, said.voice()), ExitStatus::File);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_GE(said.lines.size(), 2u);
    EXPECT_TRUE(said.lines.front().starts_with("Flash: ")) << said.lines.front();
    EXPECT_EQ(said.lines.back(), "Wrote game.sfc: the cartridge reads back the same");
    for (const std::string& line : said.lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    ASSERT_EQ(said.problems.size(), 1u);
    EXPECT_TRUE(said.problems[0].starts_with("cannot read missing.sfc")) << said.problems[0];
    EXPECT_GT(said.progress_draws, 0);
}

TEST_F(FlashWriteTest, RefusesACartridgeWhereNoFlashAnswers)
{
    rom = make_test_rom(small_lorom);
    reader_load_game(reader, rom, {}, BoardKind::LoRom);
    virtual_host_files()["game.sfc"] = rom;
    const std::vector<uint8_t> before = reader.cartridge;
    std::string out;
    std::string err;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out, &err), ExitStatus::Unusable);
    EXPECT_TRUE(told(out, err, "no flash chip answers: this cartridge cannot be written"));
    EXPECT_TRUE(reader.cartridge == before);
    for (const TrafficEntry& entry : traffic(TrafficEntry::CommandWrite))
        for (size_t at = 0; at < entry.bytes.size(); at += 512)
            EXPECT_NE(entry.bytes[at + 7], 0x80) << "an erase set-up was sent";
}

// A game larger than the part: refused once the part is known, before any erase.
TEST_F(FlashWriteTest, RefusesAGameLargerThanThePart)
{
    load({.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20, .title = "FLASH LARGE", .seed = 8},
         512 * KiB);
    std::string out;
    std::string err;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out, &err), ExitStatus::Unusable);
    EXPECT_TRUE(told(out, err, "1024 KiB and the flash part 512 KiB: the game does not fit"));
    EXPECT_EQ(flash_events("erase-sector") + flash_events("erase-chip") + flash_events("program"), 0);
    EXPECT_TRUE(std::all_of(reader.flash.cells.begin(), reader.flash.cells.end(), [](uint8_t b) { return b == 0xFF; }));
}

// The game file's size against what a board and the part hold, the map given so that no header
// is needed: a file that cannot be read, or holds less than the 32 KiB of one LoROM bank once a
// copier's 512-byte header is left out, is the file's fault (6) before the reader is asked; one
// larger than the 8 MiB any map shows can go on no cartridge (3); a game exactly the part's size
// is written.
TEST_F(FlashWriteTest, TakesAGameBySizeAndRefusesWhatNoBoardHolds)
{
    const TestGame whole_part = {.board = BoardKind::LoRom, .size = 512 * KiB, .map_byte = 0x20,
                                 .title = "FLASH WHOLE", .seed = 9};
    const std::vector<uint8_t> game = make_test_rom(whole_part);
    const struct {
        const char* name;
        std::vector<uint8_t> file;   // empty name: the file is missing
        ExitStatus status;
        const char* says;
    } cases[] = {
        {"missing", {}, ExitStatus::File, "cannot read missing.sfc: it cannot be opened, or it is empty"},
        {"0 bytes", {}, ExitStatus::File, "cannot read 0 bytes.sfc: it cannot be opened, or it is empty"},
        {"1 byte", std::vector<uint8_t>(1, 0x5A), ExitStatus::File, "holds 1 bytes: less than the 32 KiB"},
        {"511 bytes", std::vector<uint8_t>(511, 0x5A), ExitStatus::File, "holds 511 bytes: less than"},
        // A copier's header and nothing after it.
        {"512 bytes", std::vector<uint8_t>(512, 0x5A), ExitStatus::File,
         "holds 0 bytes after its copier's header: less than"},
        {"513 bytes", std::vector<uint8_t>(513, 0x5A), ExitStatus::File, "holds 513 bytes: less than"},
        {"32 KiB less one", std::vector<uint8_t>(32 * KiB - 1, 0x5A), ExitStatus::File, "less than the 32 KiB"},
        // 1 KiB past 8 MiB: no copier's header to leave out.
        {"8 MiB and 1 KiB", std::vector<uint8_t>(8 * MiB + 1 * KiB, 0x5A), ExitStatus::Unusable,
         "holds more than the 8 MiB any memory map shows"},
        {"the part's size", game, ExitStatus::Done, "the cartridge reads back the same"},
    };
    for (const auto& c : cases) {
        SetUp();
        const FlashPartKind* part = flash_part_of_size(512 * KiB);
        ASSERT_NE(part, nullptr);
        reader_load_flash_cart(reader, *part, {}, {}, BoardKind::LoRom);
        const std::string file = std::string(c.name) + ".sfc";
        if (std::string(c.name) != "missing")
            virtual_host_files()[file] = c.file;
        std::string out;
        std::string err;
        EXPECT_EQ(run_flash(flash_write, {.game = file.c_str(), .map = map_for_name("lorom")}, &out, &err), c.status)
            << c.name << ": " << out;
        if (c.status == ExitStatus::Done) {
            EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
            EXPECT_TRUE(std::equal(game.begin(), game.end(), reader.flash.cells.begin())) << c.name;
            continue;
        }
        EXPECT_TRUE(told(out, err, c.says)) << c.name;
        EXPECT_TRUE(told(out, err, "(nothing was erased)\n")) << c.name;
        EXPECT_TRUE(traffic(TrafficEntry::CommandWrite).empty()) << c.name;
    }
}

// An SA-1 game: its map byte names the chip's power-on map, which no flash cartridge wires, so
// without --map no header tells how to write it.
TEST_F(FlashWriteTest, AChipBoardsGameTellsNoMapToWriteIt)
{
    const FlashPartKind* part = flash_part_of_size(512 * KiB);
    ASSERT_NE(part, nullptr);
    reader_load_flash_cart(reader, *part, {}, {}, BoardKind::LoRom);
    virtual_host_files()["sa1.sfc"] = make_test_rom(
        {.board = BoardKind::LoRom, .size = 512 * KiB, .map_byte = 0x23, .cartridge_type = 0x35, .seed = 10});
    std::string out;
    std::string err;
    EXPECT_EQ(run_flash(flash_write, {.game = "sa1.sfc"}, &out, &err), ExitStatus::Unusable) << out;
    EXPECT_TRUE(told(out, err, "sa1.sfc: no header tells its memory map; give --map lorom, hirom or exhirom"));
    EXPECT_TRUE(traffic(TrafficEntry::CommandWrite).empty());
}

// A part that programs slower than the reader sends: bytes are lost, and the run ends either with
// the game on the cartridge and status 0, or with status 1 naming what differs; never status 0
// with a difference.
TEST_F(FlashWriteTest, APartBusierThanThePaceEndsVerifiedOrSaysSo)
{
    for (uint32_t busy_us : {20u, 150u, 400u}) {
        SetUp();
        load(tiny_lorom, 512 * KiB);
        reader.flash.program_us = busy_us;
        std::string out;
        std::string err;
        const ExitStatus status = run_flash(flash_write, {.game = "game.sfc"}, &out, &err);
        EXPECT_GT(flash_events("lost"), 0) << busy_us;
        if (status == ExitStatus::Done) {
            EXPECT_TRUE(cartridge_holds_game()) << busy_us;
        } else {
            EXPECT_EQ(status, ExitStatus::NotVerified) << busy_us;
            EXPECT_FALSE(cartridge_holds_game()) << busy_us;
            EXPECT_TRUE(told(out, err, "does not read back as the game after 3 rounds")) << busy_us;
            EXPECT_TRUE(told(out, err, ", at 80:")) << busy_us;
        }
    }
}

// Dirty contacts in the reads back: a flipped read is read again and outvoted, not taken for a
// byte that differs, so the write ends verified with the game on the cartridge. At 1% of bytes
// flipped, or taken from another address, two reads of a byte often agree on the same wrong
// value: that too is read again before it counts as a difference. (Now and then such a byte wins
// its vote wrong and costs its sector another erase; the flash sweep counts how often.)
TEST_F(FlashWriteTest, ReadsBackThroughDirtyContactsAndEndsVerified)
{
    const struct {
        const char* name;
        void (*make_dirty)(Contacts&, uint64_t);
    } cases[] = {
        {"flaky 0.0003", [](Contacts& contacts, uint64_t seed) { contacts_make_flaky(contacts, 0.0003, seed); }},
        {"flaky 0.01", [](Contacts& contacts, uint64_t seed) { contacts_make_flaky(contacts, 0.01, seed); }},
        {"address line 3 at 0.01",
         [](Contacts& contacts, uint64_t seed) { contacts_make_address_flaky(contacts, 3, 0.01, seed); }},
        {"address line 12 at 0.01",
         [](Contacts& contacts, uint64_t seed) { contacts_make_address_flaky(contacts, 12, 0.01, seed); }},
    };
    for (const auto& c : cases) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SetUp();
            load(tiny_lorom, 512 * KiB);
            c.make_dirty(reader.contacts, seed);
            std::string out;
            EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out), ExitStatus::Done) << c.name << " " << seed << out;
            EXPECT_TRUE(cartridge_holds_game()) << c.name << " " << seed;
        }
    }
}

// The round that programs lost bytes again leaves the part time to finish: a part twice as slow
// as a command sector still ends verified.
TEST_F(FlashWriteTest, ProgramsLostBytesAgainAtASlowerPace)
{
    load(small_lorom, 512 * KiB);
    reader.flash.program_us = 40;
    std::string out;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out), ExitStatus::Done) << out;
    EXPECT_TRUE(cartridge_holds_game());
    EXPECT_NE(out.find("Round 2"), std::string::npos) << out;
}

const TestGame two_sectors = {.board = BoardKind::LoRom, .size = 128 * KiB, .map_byte = 0x20,
                              .title = "FLASH STOP", .seed = 13};

// An interrupt at points of a write of a game of two sectors: during the first sector's erase
// the run ends once that sector is erased, leaving the other and programming nothing; during the chip erase, which
// cannot be stopped, once the chip is erased; during the programming, after the batch under way,
// what was written read back. Each says what is left and ends as interrupted, holding no
// interrupt back for good, and --resume then finishes the write without erasing what was erased.
TEST_F(FlashWriteTest, AnInterruptStopsAtOnceOrAfterTheSectorAndResumeFinishes)
{
    const struct {
        const char* name;
        bool chip_erase;
        const char* event;        // the interrupt comes with the write that begins this event
        int occurrence;           // of its kind, counted from 1
        int erased;               // the erases begun (sectors, or the chip)
        uint32_t programmed_end;  // programs below this offset only, 0 for none
        const char* says;
    } cases[] = {
        {"the first sector's erase", false, "erase-sector", 1, 1, 0,
         "Stopped as asked: 1 of 2 sectors erased; sfc-flash write game.sfc --resume finishes the write\n"},
        {"the chip erase", true, "erase-chip", 1, 1, 0,
         "Stopped as asked once the chip was erased; sfc-flash write game.sfc --resume finishes the write\n"},
        // The 100th batch of 64 programs, 6400 bytes in: no further than the next batch, with
        // the few bytes of 0xFF a batch passes over.
        {"the programming", false, "program", 64 * 100, 2, 8 * KiB,
         "Stopped as asked: the first 6 of 128 KiB are written and read back the same; "
         "sfc-flash write game.sfc --resume writes the rest\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        load(two_sectors, 512 * KiB);
        std::string out;
        ASSERT_EQ(run_flash(flash_write, {.game = "game.sfc", .chip_erase = c.chip_erase}, &out), ExitStatus::Done) << out;
        const int at_write = write_beginning(c.event, c.occurrence);
        ASSERT_GT(at_write, 0) << c.name;
        SetUp();
        load(two_sectors, 512 * KiB);
        virtual_host_interrupt_at(HostOp::Write, at_write);
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .chip_erase = c.chip_erase}, &out),
                  ExitStatus::Interrupted) << c.name << ": " << out;
        EXPECT_EQ(virtual_host_unheld_interrupts(), 0) << c.name;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(flash_events(c.chip_erase ? "erase-chip" : "erase-sector"), c.erased) << c.name;
        EXPECT_EQ(flash_events("program") > 0, c.programmed_end > 0) << c.name;
        uint32_t programmed = 0;   // up to the last byte programmed
        for (const TrafficEntry& entry : reader.traffic) {
            if (entry.kind == TrafficEntry::Flash && entry.event == std::string("program")) {
                EXPECT_LT(entry.offset, c.programmed_end) << c.name;
                programmed = std::max(programmed, uint32_t(entry.offset) + 1);
            }
        }
        EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + programmed, reader.flash.cells.begin())) << c.name;

        reader.traffic.clear();
        reset_protocol_state();
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .resume = true}, &out), ExitStatus::Done)
            << c.name << ": " << out;
        EXPECT_TRUE(cartridge_holds_game()) << c.name;
        // The sectors left unerased hold no game and an erased part's 0xFF: nothing to erase.
        EXPECT_EQ(flash_events("erase-sector"), 0) << c.name;
    }
}

// sfc-flash erase interrupted during its second sector: that sector is finished, the rest left,
// and the run ends as interrupted saying how to finish.
TEST_F(FlashWriteTest, AnInterruptedEraseStopsAfterTheSectorUnderWay)
{
    const std::vector<uint8_t> noise = seeded_noise(512 * KiB, 14);
    const FlashOptions options = {.map = map_for_name("lorom")};
    std::string out;
    load(two_sectors, 512 * KiB);
    ASSERT_EQ(run_flash(flash_erase, options, &out), ExitStatus::Done) << out;
    const int at_write = write_beginning("erase-sector", 2);
    SetUp();
    load(two_sectors, 512 * KiB);
    std::copy(noise.begin(), noise.end(), reader.flash.cells.begin());
    virtual_host_interrupt_at(HostOp::Write, at_write);
    EXPECT_EQ(run_flash(flash_erase, options, &out), ExitStatus::Interrupted) << out;
    EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
    EXPECT_NE(out.find("Stopped as asked: 2 of 8 sectors erased; sfc-flash erase erases the part again\n"),
              std::string::npos) << out;
    EXPECT_EQ(flash_events("erase-sector"), 2);
    EXPECT_TRUE(std::all_of(reader.flash.cells.begin(), reader.flash.cells.begin() + 128 * KiB,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(noise.begin() + 128 * KiB, noise.end(), reader.flash.cells.begin() + 128 * KiB));
}

// A resume over another game: the sectors whose bytes need bits back are erased again.
TEST_F(FlashWriteTest, ResumeOverAnotherGameErasesWhereItMust)
{
    load(small_lorom, 512 * KiB);
    const std::vector<uint8_t> other = seeded_noise(64 * KiB, 99);
    std::copy(other.begin(), other.end(), reader.flash.cells.begin());
    std::string out;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .resume = true}, &out), ExitStatus::Done) << out;
    EXPECT_TRUE(cartridge_holds_game());
    EXPECT_EQ(flash_events("erase-sector"), 1);
}

// A run killed mid-write leaves the part in whatever mode it was in; the next run brings it back
// before it asks the part who it is: from unlock bypass (where the reset alone is not heard), from
// autoselect, and from halfway through an unlock.
TEST_F(FlashWriteTest, ARunFindsThePartInAnyModeALostRunLeftIt)
{
    const struct {
        const char* name;
        void (*leave)();
    } cases[] = {
        {"unlock bypass", [] { enter_unlock_bypass(); }},
        {"autoselect",
         [] {
             cart_write_byte(kFlashUnlockAddress1, 0xAA);
             cart_write_byte(kFlashUnlockAddress2, 0x55);
             cart_write_byte(kFlashUnlockAddress1, 0x90);
         }},
        {"half an unlock", [] { cart_write_byte(kFlashUnlockAddress1, 0xAA); }},
    };
    for (const auto& c : cases) {
        SetUp();
        load(small_lorom, 2 * MiB);
        c.leave();
        reset_protocol_state();
        std::string out;
        EXPECT_EQ(run_flash(flash_id, {}, &out), ExitStatus::Done) << c.name << ": " << out;
        EXPECT_NE(out.find("Flash: AMD Am29LV017D"), std::string::npos) << c.name << ": " << out;
        c.leave();
        reset_protocol_state();
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .resume = true}, &out), ExitStatus::Done)
            << c.name << ": " << out;
        EXPECT_TRUE(cartridge_holds_game()) << c.name;
    }
}

// sfc-flash erase on a 2 MiB part holding a game of its board's map, erased through the map given
// or, without one, the map the game's header names, and read back through it: status 0 only when
// every byte the map reaches reads 0xFF. Through the wrong map (LoROM addresses on a HiROM board
// reach only even sectors) it ends status 1 naming what is left; an erased part has no header to
// tell the map, and is refused before any erase.
TEST_F(FlashWriteTest, AnEraseIsReadBackThroughItsMap)
{
    const TestGame hirom = {.board = BoardKind::HiRom, .size = 256 * KiB, .map_byte = 0x21,
                            .title = "ERASE HIROM", .seed = 11};
    const TestGame lorom = {.board = BoardKind::LoRom, .size = 256 * KiB, .map_byte = 0x20,
                            .title = "ERASE LOROM", .seed = 12};
    const struct {
        const char* name;
        const TestGame* game;   // nullptr: the part erased
        const char* map;        // nullptr: none given
        bool chip_erase;
        ExitStatus status;
        const char* says;
    } cases[] = {
        {"HiROM, its header's map", &hirom, nullptr, false, ExitStatus::Done, "header names the HiROM map"},
        {"HiROM, --map hirom", &hirom, "hirom", false, ExitStatus::Done, "it reads back erased"},
        {"HiROM, --map lorom", &hirom, "lorom", false, ExitStatus::NotVerified,
         "the cartridge does not read back erased through the LoROM map: "},
        {"HiROM, --map lorom and the chip erase", &hirom, "lorom", true, ExitStatus::Done, "it reads back erased"},
        {"LoROM, its header's map", &lorom, nullptr, false, ExitStatus::Done, "header names the LoROM map"},
        {"erased, no map", nullptr, nullptr, false, ExitStatus::Unusable, "the cartridge's header names no memory map"},
    };
    for (const auto& c : cases) {
        SetUp();
        const TestGame& game = c.game ? *c.game : hirom;
        load(game, 2 * MiB);
        if (c.game)
            std::copy(rom.begin(), rom.end(), reader.flash.cells.begin());
        std::string out;
        std::string err;
        const int map = c.map ? map_for_name(c.map) : -1;
        EXPECT_EQ(run_flash(flash_erase, {.map = map, .chip_erase = c.chip_erase}, &out, &err), c.status)
            << c.name << ": " << out;
        if (c.status == ExitStatus::Done)
            EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
        else
            EXPECT_TRUE(told(out, err, c.says)) << c.name;
        const bool erased = std::all_of(reader.flash.cells.begin(), reader.flash.cells.end(), [](uint8_t b) { return b == 0xFF; });
        if (c.status == ExitStatus::Done || c.status == ExitStatus::NotVerified) {
            EXPECT_EQ(erased, c.status == ExitStatus::Done) << c.name;
        } else {
            EXPECT_EQ(flash_events("erase-sector") + flash_events("erase-chip"), 0) << c.name;
        }
    }
}

// The reader lost at any point of a write (every read of its files fails from then on): status
// 5 at once, never a part taken for worn out after two minutes of polls nor a write taken for
// unverified; once sectors were erased the run names them and --resume, which then finishes the
// write on the reader found again, waiting for an erase the lost run left going.
TEST_F(FlashWriteTest, AReaderLostMidWriteIsCalledLost)
{
    load(small_lorom, 512 * KiB);
    std::string out;
    ASSERT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out), ExitStatus::Done) << out;
    const int reads = virtual_host_count(HostOp::Read);
    int named_erased = 0;
    for (int lost_at = 2; lost_at < reads; lost_at += std::max(1, reads / 12)) {
        SetUp();
        load(small_lorom, 512 * KiB);
        virtual_host_fail(HostOp::Read, lost_at, true);
        std::string err;
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out, &err), ExitStatus::Reader) << lost_at << ": " << out;
        EXPECT_EQ(err.find("worn out"), std::string::npos) << lost_at << ": " << err;
        if (flash_events("erase-sector") == 0)
            continue;
        ++named_erased;
        EXPECT_TRUE(told(out, err,
                         "the reader was lost (unplugged, or its drive gone): 1 sector was erased and may hold "
                         "only part of what belongs there: 80:8000 (offsets 0x0-0xFFFF); "
                         "sfc-flash write game.sfc --resume finishes the write\n"))
            << lost_at;
        virtual_host_reset();
        VirtualDrive& drive = virtual_drive('E');
        drive.label = "SFC";
        drive.reader = &reader;
        virtual_host_files()["game.sfc"] = rom;
        reset_protocol_state();
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .resume = true}, &out), ExitStatus::Done) << out;
        EXPECT_TRUE(cartridge_holds_game()) << lost_at;
    }
    EXPECT_GT(named_erased, 0);
}

// A weak cell that no value wins three of seven reads of, though the vote comes out right: the
// write, and a resume that finds the game already there, end unverified saying so, never as done.
TEST_F(FlashWriteTest, ACellThatNeverSettlesLeavesTheWriteUnverified)
{
    load(tiny_lorom, 512 * KiB);
    reader.flash.weak_cell = 0x4000;
    std::string out;
    std::string err;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out, &err), ExitStatus::NotVerified) << out;
    EXPECT_TRUE(told(out, err, "but 1 byte of it never read the same three times: the write is not verified"));
    EXPECT_TRUE(cartridge_holds_game());

    reader.flash.weak_reads = 0;
    reset_protocol_state();
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .resume = true}, &out, &err), ExitStatus::NotVerified) << out;
    EXPECT_TRUE(told(out, err, "but 1 byte of it never read the same three times"));
    EXPECT_EQ(flash_events("erase-sector"), 1);   // the first run's only
}

// A part whose erase never ends: after two minutes of polls the write ends unverified, told once
// in sfc-flash's voice, with no word of the protocol's own on standard output; a sector and the
// chip alike.
TEST_F(FlashWriteTest, AnEraseThatNeverEndsIsToldOnce)
{
    const struct {
        const char* name;
        bool chip_erase;
        const char* says;
    } cases[] = {
        {"sector", false, "the sector at 80:8000 did not finish erasing within two minutes: the part may be worn out"},
        {"chip", true, "the chip did not finish erasing within two minutes: the part may be worn out"},
    };
    for (const auto& c : cases) {
        SetUp();
        load(tiny_lorom, 512 * KiB);
        reader.flash.never_finishes = true;
        std::string out;
        std::string err;
        EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc", .chip_erase = c.chip_erase}, &out, &err),
                  ExitStatus::NotVerified) << c.name << ": " << out;
        EXPECT_TRUE(told(out, err, c.says)) << c.name;
        EXPECT_EQ(out.find("Time out!"), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(flash_events("program"), 0) << c.name;
    }
}

// A part too slow for the second round's pace, 4 resets after each program: the third round's
// 16 give it the time, and the write ends verified in round 3.
TEST_F(FlashWriteTest, TheThirdRoundLeavesMoreTimeThanTheSecond)
{
    load(tiny_lorom, 512 * KiB);
    reader.flash.program_us = 150;
    std::string out;
    EXPECT_EQ(run_flash(flash_write, {.game = "game.sfc"}, &out), ExitStatus::Done) << out;
    EXPECT_NE(out.find("Round 3"), std::string::npos) << out;
    EXPECT_TRUE(cartridge_holds_game());
}

// An x8/x16 part wired for bytes shows the maker's code at offsets 0 and 1 and the device's at 2,
// as its datasheet's autoselect table gives it by words: known by its device code all the same.
TEST_F(FlashWriteTest, NamesAnX16PartByTheDeviceCodeAWordOn)
{
    const FlashPartKind boot_part = {.name = "Am29LV160DB", .maker = 0x01, .device = 0x49, .size = 2 * MiB,
                                     .sector_size = 64 * KiB, .unlock_bypass = true, .x16 = true};
    reader_load_flash_cart(reader, boot_part, {}, {}, BoardKind::LoRom);
    std::string out;
    EXPECT_EQ(run_flash(flash_id, {}, &out), ExitStatus::Done) << out;
    EXPECT_NE(out.find("Flash: AMD Am29LV160DB, 2048 KiB (maker 0x01, device 0x49)\n"), std::string::npos) << out;
}

// Dirty contacts while the part is asked who it is: a code that one read shows flipped, or taken
// from another address, is read again, and the part is named all the same.
TEST_F(FlashWriteTest, NamesThePartThroughDirtyContacts)
{
    for (int line : {3, 12}) {
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            SetUp();
            load(small_lorom, 512 * KiB);
            contacts_make_address_flaky(reader.contacts, line, 0.01, seed);
            std::string out;
            EXPECT_EQ(run_flash(flash_id, {}, &out), ExitStatus::Done) << line << " " << seed << ": " << out;
            EXPECT_NE(out.find("Flash: AMD Am29F040B"), std::string::npos) << line << " " << seed << ": " << out;
        }
    }
}

TEST_F(FlashWriteTest, NamesThePart)
{
    load(small_lorom, 2 * MiB);
    std::string out;
    EXPECT_EQ(run_flash(flash_id, {}, &out), ExitStatus::Done);
    EXPECT_NE(out.find("Flash: AMD Am29LV017D, 2048 KiB (maker 0x01, device 0xC8)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("32 sectors; unlock bypass: yes\n"), std::string::npos) << out;
}

} // namespace
