// sfc-rom's library over the virtual host's files: dumps, or the cartridge in a virtual reader,
// made into the game's files and the record the report is made from, or refused with nothing
// written (and, from the reader, nothing read); and a known-good game file renamed after its
// entry, never over another file.
#include "game_files.h"
#include "reader_fixture.h"
#include "test_game.h"
#include "virtual_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSaveSize = 0x2000;

class GameFiles : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "game_files_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        before = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        virtual_host_reset();
        game = test_game_for(BoardKind::HiRom, 0x100000, kSaveSize);
        rom = make_test_rom(game);
        save_ram = seeded_noise(kSaveSize, 7);
        dump = board_bus_image(rom, save_ram, game.board);
    }
    void TearDown() override
    {
        virtual_host_reset();
        std::filesystem::current_path(before);
        std::filesystem::remove_all(folder);
    }

    // A dump is looked at through the host and read through the C library, as the user's own
    // input: it is among the host's files and on disk alike. What the run writes is the host's.
    static void plant_dump(const char* name, const std::vector<uint8_t>& bytes)
    {
        virtual_host_files()[name] = bytes;
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }

    std::string folder;
    std::filesystem::path before;
    TestGame game;
    std::vector<uint8_t> rom;
    std::vector<uint8_t> save_ram;
    std::vector<uint8_t> dump;
};

// The game's files are written as the record says, with the bytes the cartridge holds; several
// dumps leave what they showed in the record.
TEST_F(GameFiles, DumpsBecomeTheGameAndItsSaveAsTheRecordSays)
{
    for (const std::vector<const char*>& dumps :
         {std::vector<const char*>{"a.bin"}, std::vector<const char*>{"a.bin", "b.bin", "c.bin"}}) {
        SCOPED_TRACE(std::to_string(dumps.size()) + " dumps");
        virtual_host_reset();
        for (const char* name : dumps)
            plant_dump(name, dump);
        RunChoice choice;
        choice.dumps = dumps;
        choice.dats.none = true;
        RomRun run;
        const GameRun result = game_from_dumps(run, choice);
        ASSERT_EQ(result.status, ExitStatus::Done) << result.why;
        EXPECT_EQ(result.analysis.rom_size, rom.size());
        EXPECT_EQ(result.written.rom_path, "TEST GAME.sfc");
        EXPECT_EQ(result.written.save_path, "TEST GAME.srm");
        EXPECT_EQ(virtual_host_files()["TEST GAME.sfc"], rom);
        EXPECT_EQ(virtual_host_files()["TEST GAME.srm"], save_ram);
        EXPECT_EQ(result.checked, dumps.size() > 1);
        EXPECT_EQ(result.check.dumps, dumps.size() > 1 ? dumps.size() : 0u);
        EXPECT_TRUE(result.slots.empty());
    }
}

// A run refused writes nothing, and says why; only the cartridge's own faults bring the analysis.
TEST_F(GameFiles, ARefusedRunWritesNothingAndSaysWhy)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> contents;
        const char* output;
        ExitStatus status;
        std::string why_starts;
        bool analysed;
    };
    std::vector<uint8_t> blank(kBusSize, 0xFF);
    const Case cases[] = {
        {"a ROM file in the way", dump, "taken.sfc", ExitStatus::Usage, "taken.sfc", false},
        {"a dump cut short", std::vector<uint8_t>(dump.begin(), dump.begin() + 0x8000), nullptr,
         ExitStatus::Unusable, "a.bin: not a full dump: ", false},
        {"no header", blank, nullptr, ExitStatus::Unusable, "a.bin: not a full dump: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        virtual_host_reset();
        plant_dump("a.bin", c.contents);
        virtual_host_files()["taken.sfc"] = {1, 2, 3};
        const std::map<std::string, std::vector<uint8_t>> before = virtual_host_files();
        RunChoice choice;
        choice.dumps = {"a.bin"};
        choice.output = c.output;
        choice.dats.none = true;
        RomRun run;
        const GameRun result = game_from_dumps(run, choice);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.why.rfind(c.why_starts, 0), 0u) << result.why;
        EXPECT_EQ(result.analysed, c.analysed);
        EXPECT_EQ(virtual_host_files(), before);
    }
}

TEST_F(GameFiles, AKnownGoodGameIsRenamedAfterItsEntryNeverOverAnotherFile)
{
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> others;
        std::string renamed;
        std::string left;
    };
    const Case cases[] = {
        {"a free name", "games/x.SMC", {}, "games/Entry (Japan).smc", ""},
        {"already so named", "games/Entry (Japan).sfc", {}, "", ""},
        {"another file's name", "games/x.sfc", {"games/Entry (Japan).sfc"}, "",
         "not renamed, another file's name: Entry (Japan).sfc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        virtual_host_reset();
        virtual_host_directories().insert("games");
        virtual_host_files()[c.path] = rom;
        for (const std::string& other : c.others)
            virtual_host_files()[other] = {1};
        GameReport report;
        report.path = c.path;
        report.database.known_good = "Entry (Japan)";
        rename_game(report);
        EXPECT_EQ(report.renamed, c.renamed);
        EXPECT_EQ(report.left, c.left);
        EXPECT_EQ(virtual_host_files()[c.renamed.empty() ? c.path : c.renamed], rom);
    }
}

// A HiROM game with battery RAM in the virtual reader at E:.
class GameFromReader : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        const TestGame game = test_game_for(BoardKind::HiRom, 0x100000, kSaveSize);
        rom = make_test_rom(game);
        save_ram = seeded_noise(kSaveSize, 7);
        reader_load_game(reader, rom, save_ram, game.board);
        reader.traffic.clear();
        choice.drive = "E:";
        choice.dats.none = true;
    }

    std::vector<uint8_t> rom;
    std::vector<uint8_t> save_ram;
    RunChoice choice;
};

TEST_F(GameFromReader, TheGameIsReadTwiceAndWrittenAsTheRecordSays)
{
    RomRun run;
    const GameRun result = game_from_reader(run, choice);
    ASSERT_EQ(result.status, ExitStatus::Done) << result.why;
    EXPECT_EQ(virtual_host_files()["TEST GAME.sfc"], rom);
    EXPECT_EQ(virtual_host_files()["TEST GAME.srm"], save_ram);
    EXPECT_TRUE(result.checked);
    EXPECT_EQ(result.check.reads, 2);
}

// A file in the way is found once the reader is taken, before the cartridge is read at all.
TEST_F(GameFromReader, AFileInTheWayIsFoundBeforeTheCartridgeIsRead)
{
    virtual_host_files()["taken.sfc"] = {1};
    choice.output = "taken.sfc";
    RomRun run;
    const GameRun result = game_from_reader(run, choice);
    EXPECT_EQ(result.status, ExitStatus::Usage);
    for (const TrafficEntry& read : traffic(TrafficEntry::Read))
        EXPECT_NE(read.file, ReaderFile::Dump);
    EXPECT_EQ(virtual_host_files()["taken.sfc"], std::vector<uint8_t>{1});
}

} // namespace
