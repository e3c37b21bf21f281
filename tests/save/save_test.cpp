// sfc-save against the in-process virtual reader holding test games on their boards: the exact
// battery RAM back and restored for every board, the refusals that send nothing, the file rules,
// and faults during a restore that must never end in success.
#include "save.h"
#include "voice_record.h"

#include "bus.h"
#include "direct.h"
#include "header.h"
#include "maps.h"
#include "mend.h"
#include "save_ram.h"
#include "verdict.h"

#include "output.h"
#include "reader_fixture.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ctime>
#include <map>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

// A status that differs from the one expected is shown as its number.
void PrintTo(ExitStatus status, std::ostream* out)
{
    *out << status_code(status);
}

namespace {

// Runs backup or restore, with what it printed in *output: standard output, then standard
// error, where each problem must be one line that begins "sfc-save: ".
ExitStatus run_save(ExitStatus (*operation)(const SaveOptions&, const Voice&), const SaveOptions& options,
                    std::string* output = nullptr)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ExitStatus status = operation(options, console_voice("sfc-save"));
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    for (size_t line = 0; line < errors.size(); line = errors.find('\n', line) + 1)
        EXPECT_EQ(errors.compare(line, 10, "sfc-save: "), 0) << errors;
    if (output)
        *output = printed + errors;
    return status;
}

// The name of the one backup made under the default name, "TITLE (YYYY-MM-DD HHMM).srm"; empty
// when there is none.
std::string default_backup(const std::string& title)
{
    std::string found;
    for (const auto& [name, bytes] : virtual_host_files()) {
        const std::string head = title + " (";
        if (name.starts_with(head) && name.ends_with(").srm")) {
            const std::string stamp = name.substr(head.size(), name.size() - head.size() - 5);
            EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9][0-5][0-9]")))
                << name;
            EXPECT_TRUE(found.empty()) << found << " and " << name;
            found = name;
        }
    }
    return found;
}

struct Game {
    TestGame game;
    uint32_t ram_size;
};

// The documented battery RAM windows, read where every board of the map answers: LoROM
// 70:0000-7FFF a bank, HiROM 30:6000-7FFF and ExHiROM A0:6000-7FFF, 8 KiB a bank.
const Game games[] = {
    {.game = {.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20,
              .cartridge_type = 0x02, .ram_size_byte = 0x01, .title = "LOROM SMALL SAVE",
              .seed = 11}, .ram_size = 2 * KiB},
    {.game = {.board = BoardKind::LoRom, .size = 2 * MiB, .map_byte = 0x30,
              .cartridge_type = 0x02, .ram_size_byte = 0x07, .title = "LOROM LARGE SAVE",
              .seed = 12}, .ram_size = 128 * KiB},
    {.game = {.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "HIROM SAVE",
              .seed = 13}, .ram_size = 8 * KiB},
    {.game = {.board = BoardKind::HiRom, .size = 3 * MiB, .map_byte = 0x31,
              .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "HIROM FOUR BANKS",
              .seed = 14}, .ram_size = 32 * KiB},
    {.game = {.board = BoardKind::ExHiRom, .size = 6 * MiB, .map_byte = 0x35,
              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "EXHIROM SAVE",
              .seed = 15}, .ram_size = 8 * KiB},
};

class SaveTest : public ReaderTest {
protected:
    // Puts the game with that RAM into the reader, laid out by its board.
    void load(const TestGame& game, const std::vector<uint8_t>& ram)
    {
        rom = make_test_rom(game);
        reader_load_game(reader, rom, ram, game.board);
        kind = game.board;
    }

    std::vector<uint8_t>* host_file(const std::string& name)
    {
        auto found = virtual_host_files().find(name);
        return found == virtual_host_files().end() ? nullptr : &found->second;
    }

    // The byte writes the reader was sent, and whether every write of CMD.CMD stayed bounded.
    int byte_writes(bool* bounded) const
    {
        int count = 0;
        *bounded = true;
        for (const TrafficEntry& entry : traffic(TrafficEntry::CommandWrite)) {
            // doc/programs.md promises writes of CMD.CMD of at most 128 KiB.
            *bounded = *bounded && entry.length <= 131072;
            for (size_t at = 0; at + 512 <= entry.bytes.size(); at += 512)
                count += entry.bytes[at + 2] == 3;
        }
        return count;
    }

    // Everything the reader shows: both halves of DUMP.ROM.
    std::vector<uint8_t> shown_bus()
    {
        std::vector<uint8_t> bus(kCartridgeSize);
        const int half = reader.half;
        for (int h = 0; h < 2; ++h) {
            reader.half = h;
            reader_read(reader, ReaderFile::Dump, &bus[size_t(h) * kDumpFileSize], kDumpFileSize,
                        0, 0);
        }
        reader.half = half;
        return bus;
    }

    uint64_t served_bytes() const
    {
        uint64_t served = 0;
        for (const TrafficEntry& entry : traffic(TrafficEntry::Read))
            served += entry.length;
        return served;
    }

    std::vector<uint8_t> rom;
    BoardKind kind = BoardKind::LoRom;
};

TEST_F(SaveTest, BackupAndRestoreGiveBackTheExactRamOnEveryBoard)
{
    for (const Game& game : games) {
        SCOPED_TRACE(game.game.title);
        SetUp();
        const std::vector<uint8_t> old_ram = seeded_noise(game.ram_size, game.game.seed + 100);
        const std::vector<uint8_t> new_ram = seeded_noise(game.ram_size, game.game.seed + 200);
        load(game.game, old_ram);

        std::string printed;
        ASSERT_EQ(run_save(save_backup, {.progress = true}, &printed), ExitStatus::Done) << printed;
        // Where the samples favour the map the map byte names, the ROM is not read; a HiROM
        // game's samples fit LoROM as well, so there its ROM is read, twice as every direct read,
        // seconds of reading that a progress line shows.
        if (game.game.board == BoardKind::HiRom) {
            EXPECT_NE(printed.find("weigh each map in full"), std::string::npos) << printed;
            EXPECT_NE(printed.find("Reading ROM: "), std::string::npos) << printed;
            EXPECT_LT(served_bytes(), uint64_t(2 * std::bit_ceil(game.game.size) + 4 * game.ram_size + 512 * KiB));
        } else {
            EXPECT_EQ(printed.find("weigh each map in full"), std::string::npos) << printed;
            EXPECT_LT(served_bytes(), uint64_t(4 * game.ram_size + 512 * KiB));   // two mended reads
        }
        const std::string saved = default_backup(game.game.title);
        ASSERT_NE(host_file(saved), nullptr);
        EXPECT_TRUE(*host_file(saved) == old_ram);
        EXPECT_EQ(reader.save_ram, old_ram);

        virtual_host_files()["new.srm"] = new_ram;
        reader.traffic.clear();
        ASSERT_EQ(run_save(save_restore, {.file = "new.srm", .progress = true}, &printed), ExitStatus::Done) << printed;
        EXPECT_TRUE(reader.save_ram == new_ram);
        // The RAM shows the new save in every window and mirror, and nothing else changed: the
        // map table's window is where the board keeps its RAM.
        EXPECT_TRUE(shown_bus() == board_bus_image(rom, new_ram, kind));
        bool bounded;
        EXPECT_EQ(byte_writes(&bounded), int(game.ram_size));
        EXPECT_TRUE(bounded);
        const std::string kept = game.game.title + ".before-restore.srm";
        ASSERT_NE(host_file(kept), nullptr);
        EXPECT_TRUE(*host_file(kept) == old_ram);
        EXPECT_NE(printed.find("Writing the battery RAM: "), std::string::npos) << printed;

        // A second restore keeps what the first wrote under the next free name; off a console it
        // draws no progress line.
        virtual_host_files()["old.srm"] = old_ram;
        ASSERT_EQ(run_save(save_restore, {.file = "old.srm"}, &printed), ExitStatus::Done);
        EXPECT_EQ(printed.find("Writing the battery RAM"), std::string::npos) << printed;
        EXPECT_TRUE(reader.save_ram == old_ram);
        ASSERT_NE(host_file(game.game.title + ".before-restore-2.srm"), nullptr);
        EXPECT_TRUE(*host_file(game.game.title + ".before-restore-2.srm") == new_ram);
        EXPECT_TRUE(*host_file(kept) == old_ram);
    }
}

TEST_F(SaveTest, RefusesWithoutSendingAByteWrite)
{
    struct Refusal {
        const char* what;
        TestGame game;
        uint32_t file_size;           // of the save file handed to restore; 0: none at all
        int header_byte = -1;         // a byte of the header at 00:FFC0 alone to change; 0: the title
        int rom_header_byte = -1;     // a byte of the header in the ROM itself to change
        ExitStatus status;
        uint32_t board_ram = 8 * KiB; // the battery RAM on the board; 0: none
    };
    const TestGame good{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "GOOD", .seed = 21};
    TestGame no_battery = good;
    no_battery.cartridge_type = 0x01;   // ROM and RAM, but no battery
    const TestGame good_lorom{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20,
                              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "GOOD LOROM",
                              .seed = 22};
    TestGame largest_ram = good;
    largest_ram.ram_size_byte = 0x07;   // 128 KiB
    const Refusal refusals[] = {
        {"no battery RAM", no_battery, 8 * KiB, -1, -1, ExitStatus::Unusable},
        {"complement no pair to the checksum at 00:FFC0", good, 8 * KiB, 0x1C, -1, ExitStatus::Unusable},
        {"complement no pair to the checksum in the ROM", good, 8 * KiB, -1, 0x1C, ExitStatus::Unusable},
        {"unknown map byte", good, 8 * KiB, 0x15, -1, ExitStatus::Unusable},
        // Only the title differs (more than a few flipped bytes would), so the header passes
        // every check of its own.
        {"header shown again where no map puts it", good, 8 * KiB, 0x00, -1, ExitStatus::Unusable},
        {"battery RAM in the header, none on the board", good, 8 * KiB, -1, -1, ExitStatus::Unusable, 0},
        // A LoROM board without RAM shows its ROM again where the RAM would be.
        {"battery RAM in the header, ROM in its window", good_lorom, 8 * KiB, -1, -1,
         ExitStatus::Unusable, 0},
        {"file smaller than the RAM", good, 4 * KiB, -1, -1, ExitStatus::File},
        {"file larger than any RAM", good, 256 * KiB, -1, -1, ExitStatus::File},
        {"file one byte larger than the largest RAM", largest_ram, 128 * KiB + 1, -1, -1,
         ExitStatus::File, 128 * KiB},
        {"no file", good, 0, -1, -1, ExitStatus::File},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        SetUp();
        const std::vector<uint8_t> ram = seeded_noise(refusal.board_ram, 5);
        TestGame game = refusal.game;
        std::vector<uint8_t> image = make_test_rom(game);
        if (refusal.rom_header_byte >= 0)
            image[header_offset(game.board) + size_t(refusal.rom_header_byte)] ^= 0x0A;
        reader_load_game(reader, image, ram, game.board);
        if (refusal.header_byte == 0)
            std::memcpy(&reader.cartridge[0xFFC0], "ELSE", 4);
        else if (refusal.header_byte > 0)
            reader.cartridge[0xFFC0 + size_t(refusal.header_byte)] ^= 0x0A;
        if (refusal.file_size)
            virtual_host_files()["new.srm"] = seeded_noise(refusal.file_size, 6);
        const size_t files = virtual_host_files().size();
        std::string printed;
        EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), refusal.status) << printed;
        EXPECT_NE(printed.find("nothing was sent"), std::string::npos) << printed;
        bool bounded;
        EXPECT_EQ(byte_writes(&bounded), 0);
        EXPECT_EQ(reader.save_ram, ram);
        EXPECT_EQ(virtual_host_files().size(), files);
        if (refusal.status == ExitStatus::Unusable) {
            EXPECT_EQ(run_save(save_backup, {}, &printed), ExitStatus::Unusable) << printed;
            EXPECT_NE(printed.find("nothing was written"), std::string::npos) << printed;
            EXPECT_EQ(virtual_host_files().size(), files);
        }
    }
}

// Small ROMs mirror everywhere, so a wrong map's header copy and mirrors all hold; the bus still
// tells the map, and the RAM is where that map puts it. Samples that disagree with the map byte
// do not settle it alone: the ROM is read once to weigh the maps in full.
TEST_F(SaveTest, TheBusDecidesTheMapWhereTheMapByteMisleads)
{
    const struct {
        TestGame game;
        uint32_t ram_size;
        const char* map_text;
        uint64_t most_served;   // the ROM through the map taken, read twice; through every map when it fails
    } games[] = {
        {.game = {.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x31,
                  .cartridge_type = 0x02, .ram_size_byte = 0x01, .title = "LOROM NAMED HIROM",
                  .seed = 61}, .ram_size = 2 * KiB,
         .map_text = ": LoROM (the map byte 0x31 names HiROM, but the cartridge answers as LoROM)",
         .most_served = 3 * MiB},
        {.game = {.board = BoardKind::LoRom, .size = 4 * MiB, .map_byte = 0x21,
                  .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "LARGE LOROM AS HIROM",
                  .seed = 62}, .ram_size = 8 * KiB,
         .map_text = ": LoROM (the map byte 0x21 names HiROM, but the cartridge answers as LoROM)",
         .most_served = 9 * MiB},
        // Its samples fit LoROM as well as HiROM; taken as LoROM, 32 KiB of ROM would be saved.
        {.game = {.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x20,
                  .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "HIROM NAMED LOROM",
                  .seed = 64}, .ram_size = 8 * KiB,
         .map_text = ": HiROM (the map byte 0x20 names LoROM, but the cartridge answers as HiROM)",
         .most_served = 7 * MiB},
    };
    for (const auto& [game, ram_size, map_text, most_served] : games) {
        SCOPED_TRACE(game.title);
        SetUp();
        const std::vector<uint8_t> old_ram = seeded_noise(ram_size, game.seed + 100);
        const std::vector<uint8_t> new_ram = seeded_noise(ram_size, game.seed + 200);
        load(game, old_ram);
        std::string printed;
        ASSERT_EQ(run_save(save_backup, {.output = "b.srm"}, &printed), ExitStatus::Done) << printed;
        ASSERT_NE(host_file("b.srm"), nullptr);
        EXPECT_TRUE(*host_file("b.srm") == old_ram);
        EXPECT_NE(printed.find("reading the ROM to weigh each map in full\n" + game.title + map_text),
                  std::string::npos)
            << printed;
        EXPECT_LT(served_bytes(), most_served) << "of a " << game.size << "-byte ROM";

        virtual_host_files()["new.srm"] = new_ram;
        ASSERT_EQ(run_save(save_restore, {.file = "new.srm", .progress = true}, &printed), ExitStatus::Done) << printed;
        EXPECT_TRUE(reader.save_ram == new_ram);
        EXPECT_TRUE(shown_bus() == board_bus_image(rom, new_ram, kind));
        ASSERT_NE(host_file(game.title + ".before-restore.srm"), nullptr);
        EXPECT_TRUE(*host_file(game.title + ".before-restore.srm") == old_ram);
    }
}

// Every board family of the reader that carries battery RAM, under each open-bus kind: the save
// read straight from the reader as sfc-rom reads it, and sfc-save's backup and restore, each
// byte-exact, from the window the family's header and map point to. Where the ROM read from the
// reader does not verify, sfc-save may refuse, but never ends in success with another save.
TEST_F(SaveTest, EveryFamilysBatteryRamRoundTripsWhateverTheOpenBus)
{
    const OpenBus kinds[] = {OpenBus::High, OpenBus::Ff, OpenBus::Zero};
    for (size_t row = 0; row < boards.size(); ++row) {
        const Board& board = boards[row];
        if (std::none_of(board.windows.begin(), board.windows.end(),
                         [](const BoardWindow& w) { return w.chip == BoardAnswer::SaveRam; }))
            continue;
        // The largest size its games have: some maps (BS-X's special LoROM) show only there.
        TestGame game = test_game_for(BoardKind(row), board.sizes_kib.back() * KiB, 8 * KiB);
        game.title = std::string("ROUND TRIP ") + board.name;
        game.seed = uint32_t(90 + row);
        const std::vector<uint8_t> old_ram = seeded_noise(8 * KiB, game.seed + 100);
        const std::vector<uint8_t> new_ram = seeded_noise(8 * KiB, game.seed + 200);
        for (OpenBus open_bus : kinds) {
            SCOPED_TRACE(std::string(board.name) + ", open bus " + open_bus_name(open_bus));
            SetUp();
            rom = make_test_rom(game);
            reader_load_game(reader, rom, old_ram, game.board, open_bus);

            DirectRead direct;
            const DumpAnalysis analysis = read_direct(direct, {});
            const bool verified = analysis.verdict == DumpVerdict::Verified;
            if (analysis.map >= 0) {
                const MemoryMap& map = memory_maps[analysis.map];
                const BusWindow& window = save_ram_window(analysis.header, map);
                std::vector<uint8_t> read(analysis.save_ram_size);
                extract_save_ram(direct.bus, window, analysis.save_ram_size, read.data());
                EXPECT_TRUE(read == old_ram);
                EXPECT_EQ(judge_save_ram(direct.bus, map, header_rom_size(analysis.header), window,
                                         analysis.save_ram_size, read.data()),
                          SaveRamShows::Ram);
            }

            SetUp();
            reader_load_game(reader, rom, old_ram, game.board, open_bus);
            std::string printed;
            const ExitStatus backed_up = run_save(save_backup, {.output = "b.srm"}, &printed);
            if (verified) {
                EXPECT_EQ(backed_up, ExitStatus::Done) << printed;
            }
            if (backed_up != ExitStatus::Done) {
                EXPECT_EQ(host_file("b.srm"), nullptr) << printed;
                continue;
            }
            ASSERT_NE(host_file("b.srm"), nullptr);
            EXPECT_TRUE(*host_file("b.srm") == old_ram);
            virtual_host_files()["new.srm"] = new_ram;
            // A RAM the chip keeps locked until told is opened for the restore and closed after.
            ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::Done) << printed;
            EXPECT_TRUE(reader.save_ram == new_ram);
            EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
            // The SPC7110 shows its RAM only while $4830 enables it, to reads and writes alike.
            EXPECT_EQ(register_writes() > 0,
                      board.ram_write_register >= 0 || std::string(board.name).starts_with("spc7110"));
            ASSERT_EQ(run_save(save_backup, {.output = "after.srm"}, &printed), ExitStatus::Done) << printed;
            EXPECT_TRUE(*host_file("after.srm") == new_ram);
        }
    }
}

// A RAM of one value throughout reads as an open bus of 0xFF or 0x00 does: kept, never vouched for.
TEST_F(SaveTest, ARamOfOneValueIsSavedSaidSoAndNotVouchedFor)
{
    const TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "CLEARED",
                        .seed = 63};
    const std::vector<uint8_t> cleared(8 * KiB, 0xFF);
    load(game, cleared);
    std::string printed;
    ASSERT_EQ(run_save(save_backup, {}, &printed), ExitStatus::NotVerified) << printed;
    ASSERT_NE(host_file(default_backup("CLEARED")), nullptr);
    EXPECT_TRUE(*host_file(default_backup("CLEARED")) == cleared);
    EXPECT_NE(printed.find("the battery RAM at 30:6000 reads 0xFF throughout: a cleared RAM, or none answering"),
              std::string::npos)
        << printed;
}

// The library prints nothing itself: its lines, problems and progress all reach the voice its
// program gives it, each kind apart.
TEST_F(SaveTest, SaysEverythingThroughTheVoiceItIsGiven)
{
    load({.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20, .cartridge_type = 0x02,
          .ram_size_byte = 0x03, .title = "SAVE VOICE", .seed = 32},
         seeded_noise(8 * KiB, 8));
    virtual_host_files()["taken.srm"] = {1};
    VoiceRecord said;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_backup({.output = "b.srm", .progress = true}, said.voice()), ExitStatus::Done);
    EXPECT_EQ(save_backup({.output = "taken.srm"}, said.voice()), ExitStatus::Usage);
    EXPECT_EQ(save_restore({.file = "b.srm", .progress = true}, said.voice()), ExitStatus::Done);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(said.lines, (std::vector<std::string>{"SAVE VOICE: LoROM, 8 KiB of battery RAM",
                                                    "Saved the battery RAM to b.srm",
                                                    "SAVE VOICE: LoROM, 8 KiB of battery RAM",
                                                    "The battery RAM already holds b.srm: nothing was written"}));
    EXPECT_EQ(said.problems, (std::vector<std::string>{
                                 "taken.srm exists; --force replaces it, or -o names another file (nothing was written)"}));
}

TEST_F(SaveTest, BackupNeverReplacesAFileUnlessForced)
{
    const TestGame game{.board = BoardKind::ExHiRom, .size = 6 * MiB, .map_byte = 0x25,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "A/B:C*",
                        .seed = 31};
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 7);
    load(game, ram);
    // The title made a safe file name, as sfc-rom makes it: no separators or wildcards; the
    // save file sfc-rom writes under that name is never met.
    virtual_host_files()["A_B_C_.srm"] = {1, 2, 3};
    EXPECT_EQ(run_save(save_backup, {}), ExitStatus::Done);
    EXPECT_TRUE(*host_file("A_B_C_.srm") == std::vector<uint8_t>({1, 2, 3}));
    const std::string saved = default_backup("A_B_C_");
    ASSERT_NE(host_file(saved), nullptr);
    EXPECT_TRUE(*host_file(saved) == ram);
    virtual_host_files()["taken.srm"] = {1, 2, 3};
    std::string printed;
    // A file named with -o is refused before the cartridge is read.
    reader.traffic.clear();
    EXPECT_EQ(run_save(save_backup, {.output = "taken.srm"}, &printed), ExitStatus::Usage);
    EXPECT_EQ(served_bytes(), 0u);
    EXPECT_EQ(printed, "sfc-save: taken.srm exists; --force replaces it, or -o names another file "
                       "(nothing was written)\n");
    EXPECT_TRUE(*host_file("taken.srm") == std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(run_save(save_backup, {.output = "taken.srm", .force = true}), ExitStatus::Done);
    EXPECT_TRUE(*host_file("taken.srm") == ram);
    EXPECT_EQ(run_save(save_backup, {.output = "mine.srm"}), ExitStatus::Done);
    EXPECT_TRUE(*host_file("mine.srm") == ram);

    // A backup that cannot be put in place leaves no file behind.
    virtual_host_fail(HostOp::Rename, virtual_host_count(HostOp::Rename) + 1, false);
    EXPECT_EQ(run_save(save_backup, {.output = "other.srm"}), ExitStatus::File);
    EXPECT_EQ(host_file("other.srm"), nullptr);

    // A device (NUL, a FIFO) at the path is never replaced, --force or not, and says why.
    virtual_host_devices().insert("NUL");
    for (bool force : {false, true}) {
        std::string printed;
        reader.traffic.clear();
        EXPECT_EQ(run_save(save_backup, {.output = "NUL", .force = force}, &printed), ExitStatus::Usage);
        EXPECT_EQ(served_bytes(), 0u);
        EXPECT_NE(printed.find(std::string("NUL: ") + kNotAFile), std::string::npos) << printed;
        EXPECT_EQ(host_file("NUL"), nullptr);
    }
}

// The command line's cases are in tests/programs/cli_table.sh, run against the program itself.
TEST_F(SaveTest, ReaderProblems)
{
    std::string printed;
    load({.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21, .cartridge_type = 0x02,
          .ram_size_byte = 0x03, .title = "GOOD", .seed = 21},
         seeded_noise(8 * KiB, 5));
    // --drive takes a drive only when it carries the reader's identification.
    EXPECT_EQ(run_save(save_backup, {.output = "d.srm", .drive = "E:"}), ExitStatus::Done);
    virtual_drive('F').label = "SFC";
    virtual_drive('F').files["T-DRIVER.DMP"] = std::vector<uint8_t>(0x10000);
    EXPECT_EQ(run_save(save_backup, {.output = "f.srm", .drive = "F:"}), ExitStatus::Reader);
    EXPECT_EQ(host_file("f.srm"), nullptr);

    // Another program holds the reader (this one has not taken it yet in this run).
    SetUp();
    virtual_drive('E').locked_until_ms = 60000;
    EXPECT_EQ(run_save(save_backup, {.output = "busy.srm"}), ExitStatus::Reader);
    virtual_drive('E').label = "OTHER";
    EXPECT_EQ(run_save(save_backup, {.output = "none.srm"}, &printed), ExitStatus::Reader);
    EXPECT_NE(printed.find("sfc-save: no cartridge reader was found; check that the reader is plugged in"),
              std::string::npos) << printed;
}

// A restore of what the RAM already holds sends no byte write and keeps no file: there is nothing
// to undo.
TEST_F(SaveTest, ARestoreOfWhatTheRamHoldsWritesNothing)
{
    const TestGame game{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "SAME", .seed = 71};
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 71);
    load(game, ram);
    virtual_host_files()["same.srm"] = ram;
    const size_t files = virtual_host_files().size();
    std::string printed;
    ASSERT_EQ(run_save(save_restore, {.file = "same.srm"}, &printed), ExitStatus::Done) << printed;
    EXPECT_NE(printed.find("The battery RAM already holds same.srm: nothing was written\n"), std::string::npos)
        << printed;
    bool bounded;
    EXPECT_EQ(byte_writes(&bounded), 0);
    EXPECT_EQ(virtual_host_files().size(), files);
    EXPECT_EQ(reader.save_ram, ram);
}

// Each refusal of a restore says what is wrong in its own words, on standard error, the sizes in
// bytes and what a file of the wrong size looks like; no byte write is sent.
TEST_F(SaveTest, ARefusedRestoreSaysWhatIsWrong)
{
    struct Case {
        const char* what;
        uint8_t ram_size_byte;     // of the header; 0x03 is 8 KiB
        uint32_t file_size;        // of the file handed to restore; 0: no file
        int taken_names;           // before-restore names already taken
        ExitStatus status;
        const char* said;
    };
    const Case cases[] = {
        {"no such file", 0x03, 0, 0, ExitStatus::File,
         "sfc-save: missing.srm: no such file; check the name (nothing was sent to the cartridge)\n"},
        {"a ROM", 0x03, 3 * MiB, 0, ExitStatus::File,
         "sfc-save: missing.srm is 3 MiB and this cartridge's battery RAM 8 KiB: it looks like a ROM, "
         "not a save; name this game's save (nothing was sent to the cartridge)\n"},
        {"a whole dump", 0x03, 16 * MiB, 0, ExitStatus::File,
         "sfc-save: missing.srm is 16 MiB and this cartridge's battery RAM 8 KiB: it looks like a "
         "whole dump (FULL_DUMP.SFC), not a save; name this game's save (nothing was sent to the "
         "cartridge)\n"},
        {"a smaller save", 0x03, 2 * KiB, 0, ExitStatus::File,
         "sfc-save: missing.srm is 2 KiB and this cartridge's battery RAM 8 KiB: it looks like the "
         "save of a game with less battery RAM; name this game's save (nothing was sent to the "
         "cartridge)\n"},
        {"a few bytes", 0x03, 100, 0, ExitStatus::File,
         "sfc-save: missing.srm is 100 bytes and this cartridge's battery RAM 8 KiB: it looks like "
         "the save of a game with less battery RAM; name this game's save (nothing was sent to the "
         "cartridge)\n"},
        {"a larger save", 0x03, 32 * KiB, 0, ExitStatus::File,
         "sfc-save: missing.srm is 32 KiB and this cartridge's battery RAM 8 KiB: it looks like the "
         "save of a game with more battery RAM; name this game's save (nothing was sent to the "
         "cartridge)\n"},
        {"RAM size byte beyond any size", 0x08, 8 * KiB, 0, ExitStatus::Unusable,
         "sfc-save: WORDS: the header says battery RAM but its RAM size byte 0x08 is no size (0x01 "
         "to 0x07: 2 to 128 KiB); there is no save to back up or restore (nothing was sent to the "
         "cartridge)\n"},
        {"every before-restore name taken", 0x03, 8 * KiB, 100, ExitStatus::File,
         "sfc-save: cannot keep the battery RAM's contents before the restore: all 100 names for "
         "the RAM's earlier contents are taken (WORDS.before-restore.srm to "
         "WORDS.before-restore-100.srm); move some of them elsewhere and try again (nothing was sent "
         "to the cartridge)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const TestGame game{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20,
                            .cartridge_type = 0x02, .ram_size_byte = c.ram_size_byte, .title = "WORDS",
                            .seed = 72};
        load(game, seeded_noise(8 * KiB, 72));
        if (c.file_size)
            virtual_host_files()["missing.srm"] = seeded_noise(c.file_size, 73);
        for (int n = 1; n <= c.taken_names; ++n)
            virtual_host_files()[n == 1 ? "WORDS.before-restore.srm"
                                        : "WORDS.before-restore-" + std::to_string(n) + ".srm"] = {1};
        std::string printed;
        EXPECT_EQ(run_save(save_restore, {.file = "missing.srm"}, &printed), c.status) << printed;
        EXPECT_TRUE(printed.ends_with(c.said)) << printed;
        bool bounded;
        EXPECT_EQ(byte_writes(&bounded), 0);
    }
}

// A restore whose write of CMD.CMD is cut short reports the first address that did not take,
// with the file the earlier contents are in.
TEST_F(SaveTest, AMismatchNamesTheFirstDifferingAddressAndTheBackup)
{
    const TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "MISMATCH",
                        .seed = 41};
    const std::vector<uint8_t> old_ram = seeded_noise(32 * KiB, 1);
    std::vector<uint8_t> new_ram = old_ram;
    // Only byte 0x23C5 (HiROM: bank 31, 6000 + 0x3C5) differs, in the second half of the batch
    // that is cut short.
    const uint32_t differs = 0x23C5;
    const uint32_t batch = differs / kRestoreBatch;
    new_ram[differs] ^= 0xFF;
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    // Find which write of the host is that batch's in a clean run, then cut that one short.
    ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}), ExitStatus::Done);
    int batches_seen = 0;
    int occurrence = 0;
    const std::vector<std::string> writes = virtual_host_calls(HostOp::Write);
    const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
    for (size_t i = 0, command = 0; i < writes.size() && !occurrence; ++i) {
        if (writes[i].find("CMD.CMD") == std::string::npos)
            continue;
        if (commands[command++].length > 512 && batches_seen++ == int(batch))
            occurrence = int(i) + 1;
    }
    ASSERT_GT(occurrence, 0);

    SetUp();
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    virtual_host_fail(HostOp::Write, occurrence, false);
    std::string printed;
    EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::NotVerified);
    EXPECT_NE(printed.find("first difference at 31:63C5"), std::string::npos) << printed;
    EXPECT_NE(printed.find("MISMATCH.before-restore.srm"), std::string::npos) << printed;
    EXPECT_TRUE(*host_file("MISMATCH.before-restore.srm") == old_ram);
}

// Only the last byte of the RAM differs, and the write that carries it is cut short: the
// read-back must look at every byte to see it.
TEST_F(SaveTest, TheReadBackComparesTheLastByteToo)
{
    const TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "LAST BYTE",
                        .seed = 71};
    const std::vector<uint8_t> old_ram = seeded_noise(8 * KiB, 72);
    std::vector<uint8_t> new_ram = old_ram;
    new_ram.back() ^= 0xFF;
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}), ExitStatus::Done);
    // The last batch of byte writes: the last write of CMD.CMD longer than one command sector (a
    // half selected for the read back may follow it).
    int last_write = 0;
    const std::vector<std::string> writes = virtual_host_calls(HostOp::Write);
    const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
    for (size_t i = 0, command = 0; i < writes.size(); ++i)
        if (writes[i].find("CMD.CMD") != std::string::npos && commands[command++].length > 512)
            last_write = int(i) + 1;
    ASSERT_GT(last_write, 0);

    SetUp();
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    virtual_host_fail(HostOp::Write, last_write, false);
    std::string printed;
    EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::NotVerified) << printed;
    EXPECT_NE(printed.find("first difference at 30:7FFF (byte 0x1FFF of the file)"), std::string::npos)
        << printed;
}

// The name of the earlier contents is looked at and found free, and then another program puts a
// file there before the rename: that file stays, and nothing is sent to the cartridge.
TEST_F(SaveTest, TheBeforeRestoreFileNeverReplacesOneThatAppears)
{
    const TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "PLANTED",
                        .seed = 73};
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 74);
    load(game, ram);
    virtual_host_files()["new.srm"] = seeded_noise(8 * KiB, 75);
    const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    virtual_host_plant_on_commit("PLANTED.before-restore.srm", theirs);
    std::string printed;
    EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::File) << printed;
    ASSERT_NE(host_file("PLANTED.before-restore.srm"), nullptr);
    EXPECT_TRUE(*host_file("PLANTED.before-restore.srm") == theirs);
    bool bounded;
    EXPECT_EQ(byte_writes(&bounded), 0);
    EXPECT_EQ(reader.save_ram, ram);
}

// The file of the earlier contents is flushed and put in place (one commit of the host) before
// the first write of CMD.CMD that carries a byte write.
TEST_F(SaveTest, TheEarlierContentsAreInPlaceBeforeTheFirstByteWrite)
{
    const TestGame game{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "ORDER",
                        .seed = 76};
    load(game, seeded_noise(8 * KiB, 77));
    virtual_host_files()["new.srm"] = seeded_noise(8 * KiB, 78);
    ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}), ExitStatus::Done);
    const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
    size_t command = 0;
    bool kept = false;
    bool byte_write_seen = false;
    for (const auto& [op, path] : virtual_host_call_order()) {
        if (op == HostOp::Rename && path == "ORDER.before-restore.srm")
            kept = true;
        if (op != HostOp::Write || path.find("CMD.CMD") == std::string::npos)
            continue;
        ASSERT_LT(command, commands.size());
        if (commands[command++].bytes[2] == 3) {
            EXPECT_TRUE(kept) << "a byte write went out before the earlier contents were kept";
            byte_write_seen = true;
        }
    }
    EXPECT_TRUE(kept);
    EXPECT_TRUE(byte_write_seen);
}

// Every read of the reader that fails in a backup, wherever it falls (the header, the samples
// of the maps, the RAM), ends with the reader's status and no file.
// Dirty contacts flip bytes on their way out: a backup, the earlier contents a restore keeps and
// its read-back are each read twice and mended, so that status 0 always means the exact RAM. Read
// once, each of these runs would save a few dozen flipped bytes with status 0.
TEST_F(SaveTest, FlakyContactsNeverGiveAWrongSaveWithStatusZero)
{
    int done = 0;
    for (const Game& game : games) {
        for (const uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(game.game.title + std::string(" seed ") + std::to_string(seed));
            SetUp();
            const std::vector<uint8_t> old_ram = seeded_noise(game.ram_size, game.game.seed + 100);
            const std::vector<uint8_t> new_ram = seeded_noise(game.ram_size, game.game.seed + 200);
            load(game.game, old_ram);
            contacts_make_flaky(reader.contacts, 0.003, seed);
            std::string printed;
            const ExitStatus backed_up = run_save(save_backup, {.output = "b.srm"}, &printed);
            if (backed_up == ExitStatus::Done) {
                ++done;
                ASSERT_NE(host_file("b.srm"), nullptr);
                EXPECT_TRUE(*host_file("b.srm") == old_ram) << printed;
            } else {
                // Only a refusal that says so, or a save that says which bytes never settled.
                EXPECT_TRUE(backed_up == ExitStatus::NotVerified || backed_up == ExitStatus::Unusable)
                    << printed;
            }
            virtual_host_files()["new.srm"] = new_ram;
            const ExitStatus restored = run_save(save_restore, {.file = "new.srm"}, &printed);
            if (restored == ExitStatus::Done) {
                ++done;
                EXPECT_TRUE(reader.save_ram == new_ram) << printed;
                ASSERT_NE(host_file(game.game.title + ".before-restore.srm"), nullptr);
                EXPECT_TRUE(*host_file(game.game.title + ".before-restore.srm") == old_ram) << printed;
            }
        }
    }
    EXPECT_GT(done, 0) << "mending never led to a verified save";
}

TEST_F(SaveTest, AReadFaultInABackupIsTheReadersFault)
{
    const TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "READ FAULT",
                        .seed = 79};
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 80);
    load(game, ram);
    ASSERT_EQ(run_save(save_backup, {.output = "b.srm"}), ExitStatus::Done);
    const std::vector<std::string> reads = virtual_host_calls(HostOp::Read);
    int dump_reads = 0;
    for (size_t occurrence = 1; occurrence <= reads.size(); ++occurrence) {
        if (reads[occurrence - 1].find("DUMP.ROM") == std::string::npos)
            continue;
        ++dump_reads;
        SCOPED_TRACE(occurrence);
        SetUp();
        load(game, ram);
        virtual_host_fail(HostOp::Read, int(occurrence), false);
        std::string printed;
        EXPECT_EQ(run_save(save_backup, {.output = "b.srm"}, &printed), ExitStatus::Reader) << printed;
        EXPECT_EQ(host_file("b.srm"), nullptr);
        EXPECT_TRUE(virtual_host_files().empty());
    }
    EXPECT_GT(dump_reads, 2);
}

// An interrupt between two batches of byte writes is held until the whole RAM is written and read
// back; then the run ends as interrupted, the earlier contents named.
TEST_F(SaveTest, AnInterruptedRestoreFinishesFirst)
{
    const TestGame game{.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
                        .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "INTERRUPTED",
                        .seed = 81};
    const std::vector<uint8_t> old_ram = seeded_noise(32 * KiB, 82);
    const std::vector<uint8_t> new_ram = seeded_noise(32 * KiB, 83);
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}), ExitStatus::Done);
    // The Write call of the tenth batch of byte writes.
    int occurrence = 0;
    int batches = 0;
    const std::vector<std::string>& writes = virtual_host_calls(HostOp::Write);
    const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
    for (size_t i = 0, command = 0; i < writes.size() && !occurrence; ++i)
        if (writes[i].find("CMD.CMD") != std::string::npos &&
            commands[command++].bytes[2] == 3 && ++batches == 10)
            occurrence = int(i) + 1;
    ASSERT_GT(occurrence, 0);

    SetUp();
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    virtual_host_interrupt_at(HostOp::Write, occurrence);
    std::string printed;
    EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::Interrupted) << printed;
    EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
    EXPECT_TRUE(reader.save_ram == new_ram);
    bool bounded;
    EXPECT_EQ(byte_writes(&bounded), int(new_ram.size()));
    // Read back after the last byte write: the last traffic is the RAM's window read.
    ASSERT_FALSE(reader.traffic.empty());
    EXPECT_EQ(reader.traffic.back().kind, TrafficEntry::Read);
    EXPECT_NE(printed.find("finishing the restore first"), std::string::npos) << printed;
    EXPECT_NE(printed.find("INTERRUPTED.before-restore.srm"), std::string::npos) << printed;
    ASSERT_NE(host_file("INTERRUPTED.before-restore.srm"), nullptr);
    EXPECT_TRUE(*host_file("INTERRUPTED.before-restore.srm") == old_ram);
}

// The SA-1 board keeps its BW-RAM closed to writes until SBWE ($2226) opens it: a restore opens
// it and closes it again whatever ends the run. An interrupt is held until the RAM is written, read
// back and closed; a reader lost after the opening write leaves it open, and the user is told.
TEST_F(SaveTest, TheSaOneBwRamIsClosedAgainWhateverEndsTheRestore)
{
    BoardKind sa1;
    ASSERT_TRUE(board_kind_from_name("sa1", &sa1));
    TestGame game = test_game_for(sa1, 2 * MiB, 32 * KiB);
    game.title = "SA1 RESTORE";
    const std::vector<uint8_t> old_ram = seeded_noise(32 * KiB, 84);
    const std::vector<uint8_t> new_ram = seeded_noise(32 * KiB, 85);
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}), ExitStatus::Done);
    ASSERT_TRUE(reader.save_ram == new_ram);
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    // The Write calls of CMD.CMD that carry byte writes: the opening write, the batches of the
    // RAM's, the closing one.
    std::vector<int> command_writes;
    const std::vector<std::string>& writes = virtual_host_calls(HostOp::Write);
    const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
    for (size_t i = 0, command = 0; i < writes.size(); ++i)
        if (writes[i].find("CMD.CMD") != std::string::npos && commands[command++].bytes[2] == 3)
            command_writes.push_back(int(i) + 1);
    ASSERT_GE(command_writes.size(), 4u);

    for (const int at : {command_writes[1], command_writes[command_writes.size() / 2], command_writes.back()}) {
        SCOPED_TRACE(at);
        SetUp();
        load(game, old_ram);
        virtual_host_files()["new.srm"] = new_ram;
        virtual_host_interrupt_at(HostOp::Write, at);
        std::string printed;
        EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::Interrupted) << printed;
        EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
        EXPECT_TRUE(reader.save_ram == new_ram);
        EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    }

    // The reader lost from the second write of CMD.CMD on: the RAM opened, nothing else taken.
    SetUp();
    load(game, old_ram);
    virtual_host_files()["new.srm"] = new_ram;
    virtual_host_fail(HostOp::Write, command_writes[1], true);
    std::string printed;
    EXPECT_EQ(run_save(save_restore, {.file = "new.srm"}, &printed), ExitStatus::NotVerified) << printed;
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{"SA-1 SBWE ($2226)"});
    EXPECT_NE(printed.find("battery RAM open to writes: unplug the cartridge"), std::string::npos) << printed;
    EXPECT_NE(printed.find("SA1 RESTORE.before-restore.srm"), std::string::npos) << printed;
}

// The SPC7110 shows its RAM only while $4830 enables it: a backup enables it for the reads and
// disables it after; an interrupt meanwhile stops the reads, and the run ends interrupted with the
// chip put back and nothing written.
TEST_F(SaveTest, TheSpcSevenOneOneZeroRamIsEnabledOnlyWhileItIsRead)
{
    BoardKind spc7110;
    ASSERT_TRUE(board_kind_from_name("spc7110", &spc7110));
    TestGame game = test_game_for(spc7110, 2 * MiB, 8 * KiB);
    game.title = "SPC BACKUP";
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 86);
    load(game, ram);
    ASSERT_EQ(run_save(save_backup, {.output = "b.srm"}), ExitStatus::Done);
    ASSERT_NE(host_file("b.srm"), nullptr);
    EXPECT_TRUE(*host_file("b.srm") == ram);
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    int enabling = 0;
    const std::vector<std::string>& writes = virtual_host_calls(HostOp::Write);
    const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
    for (size_t i = 0, command = 0; i < writes.size() && !enabling; ++i)
        if (writes[i].find("CMD.CMD") != std::string::npos && commands[command++].bytes[2] == 3)
            enabling = int(i) + 1;
    ASSERT_GT(enabling, 0);

    SetUp();
    load(game, ram);
    virtual_host_interrupt_at(HostOp::Write, enabling);
    std::string printed;
    EXPECT_EQ(run_save(save_backup, {.output = "b.srm"}, &printed), ExitStatus::Interrupted) << printed;
    EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
    EXPECT_EQ(host_file("b.srm"), nullptr);
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
}

// Every read and every write of a restore fails once in turn (a short read, a command written
// only in part, a file that cannot be opened, written or put in place): one in DUMP.ROM,
// CMD.CMD or the file of the earlier contents ends in failure, and wherever the RAM was touched
// that file is whole. A fault that takes nothing away (a short read that still holds all of a
// small file, a look for a name that is free anyway) may end in success, but only a true one.
TEST_F(SaveTest, AFaultAnywhereInARestoreIsNeverAFalseSuccess)
{
    const TestGame game{.board = BoardKind::LoRom, .size = 1 * MiB, .map_byte = 0x20,
                        .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "FAULTS",
                        .seed = 51};
    const std::vector<uint8_t> old_ram = seeded_noise(8 * KiB, 52);
    const std::vector<uint8_t> new_ram = seeded_noise(8 * KiB, 53);
    const std::string kept = "FAULTS.before-restore.srm";
    load(game, old_ram);
    const std::vector<uint8_t> bus = reader.cartridge;
    virtual_host_files()["new.srm"] = new_ram;
    ASSERT_EQ(run_save(save_restore, {.file = "new.srm"}), ExitStatus::Done);
    std::vector<std::string> calls[int(HostOp::Count)];
    for (int op = 0; op < int(HostOp::Count); ++op)
        calls[op] = virtual_host_calls(HostOp(op));

    int failures = 0;
    for (HostOp op : {HostOp::Open, HostOp::Read, HostOp::Create, HostOp::Write, HostOp::Rename}) {
        ASSERT_FALSE(calls[int(op)].empty());
        for (size_t occurrence = 1; occurrence <= calls[int(op)].size(); ++occurrence) {
            const std::string& path = calls[int(op)][occurrence - 1];
            SCOPED_TRACE(testing::Message() << "op " << int(op) << " on " << path << ", call "
                                            << occurrence);
            SetUp();
            reader_load(reader, bus);
            reader.board = game.board;
            reader.save_ram = old_ram;
            virtual_host_files()["new.srm"] = new_ram;
            virtual_host_fail(op, int(occurrence), false);
            std::string printed;
            const ExitStatus status = run_save(save_restore, {.file = "new.srm"}, &printed);
            const bool on_reader = path.find("DUMP.ROM") != std::string::npos ||
                                   path.find("CMD.CMD") != std::string::npos;
            const bool keeping = path.find("before-restore") != std::string::npos &&
                                 op != HostOp::Open && op != HostOp::Read;
            if (on_reader || keeping) {
                EXPECT_NE(status, ExitStatus::Done) << printed;
            }
            if (status == ExitStatus::Done) {
                EXPECT_TRUE(reader.save_ram == new_ram);
                ASSERT_NE(host_file(kept), nullptr);
                EXPECT_TRUE(*host_file(kept) == old_ram);
                continue;
            }
            ++failures;
            if (reader.save_ram != old_ram) {
                EXPECT_EQ(status, ExitStatus::NotVerified);
                ASSERT_NE(host_file(kept), nullptr);
                EXPECT_TRUE(*host_file(kept) == old_ram);
                EXPECT_NE(printed.find(kept), std::string::npos);
            }
        }
    }
    EXPECT_GT(failures, 20);
}

// ---- The chips' saves: a Sufami Turbo adapter's slots and the SPC7110's clock ------------------

// What one slot of the adapter holds: a mini-cartridge (rom 0: the slot empty) and its RAM.
struct Slot {
    const char* title;
    uint32_t rom;
    uint32_t ram;
};

class ChipSaveTest : public SaveTest {
protected:
    // The adapter in the reader with those mini-cartridges, their RAM seeded from seed.
    void load_adapter(const Slot (&slots)[2], uint32_t seed)
    {
        BoardKind sufami;
        ASSERT_TRUE(board_kind_from_name("sufami", &sufami));
        TestGame base = test_game_for(sufami, 256 * KiB, 0);
        base.title = "ADD-ON BASE CASSETE";
        load(base, {});
        for (int slot = 0; slot < 2; ++slot) {
            reader.slot_rom[slot] = slots[slot].rom ? make_mini_cartridge(slots[slot].rom, seed + slot,
                                                                          slots[slot].title, slots[slot].ram)
                                                    : std::vector<uint8_t>{};
            reader.slot_ram[slot] = slots[slot].rom && slots[slot].ram
                                        ? seeded_noise(slots[slot].ram, seed + 10 + slot)
                                        : std::vector<uint8_t>{};
        }
        reader_reinsert(reader);
    }

    // The one file whose name begins with head and ends with tail; empty for none.
    std::string file_named(const std::string& head, const std::string& tail)
    {
        std::string found;
        for (const auto& [name, bytes] : virtual_host_files()) {
            if (name.starts_with(head) && name.ends_with(tail)) {
                EXPECT_TRUE(found.empty()) << found << " and " << name;
                found = name;
            }
        }
        return found;
    }

    // The clock's sixteen registers as the reader's clock holds them.
    std::vector<uint8_t> clock() const
    {
        return {std::begin(reader.rtc.nibbles), std::end(reader.rtc.nibbles)};
    }

    void load_clock_game(const std::vector<uint8_t>& ram, const std::vector<uint8_t>& nibbles)
    {
        BoardKind spc7110_rtc;
        ASSERT_TRUE(board_kind_from_name("spc7110-rtc", &spc7110_rtc));
        TestGame game = test_game_for(spc7110_rtc, 5 * MiB, uint32_t(ram.size()));
        game.title = "CLOCK GAME";
        load(game, ram);
        std::copy(nibbles.begin(), nibbles.end(), reader.rtc.nibbles);
    }

    // The write calls of CMD.CMD that carry byte writes to the address, by their place among the
    // host's write calls.
    std::vector<int> command_writes_to(uint32_t address) const
    {
        std::vector<int> found;
        const std::vector<std::string>& writes = virtual_host_calls(HostOp::Write);
        const std::vector<TrafficEntry> commands = traffic(TrafficEntry::CommandWrite);
        for (size_t i = 0, command = 0; i < writes.size(); ++i) {
            if (writes[i].find("CMD.CMD") == std::string::npos)
                continue;
            const std::vector<uint8_t>& bytes = commands[command++].bytes;
            for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
                if (bytes[at + 2] == 3 && uint32_t(bytes[at + 3] | bytes[at + 4] << 8) == (address & 0xFFFF)) {
                    found.push_back(int(i) + 1);
                    break;
                }
            }
        }
        return found;
    }
};

// Each slot's RAM goes to a file of its own, named after its mini-cartridge and its slot, and
// comes back from it into that slot alone; an empty slot and a mini-cartridge without RAM get no
// file. With zero, one and two mini-cartridges of 512 KiB and 1 MiB.
TEST_F(ChipSaveTest, EachSlotsRamRoundTripsThroughAFileOfItsOwn)
{
    const struct {
        Slot slots[2];
    } cases[] = {
        {{{"MINI ALPHA", 512 * KiB, 2 * KiB}, {"MINI BETA", 1 * MiB, 8 * KiB}}},
        {{{"MINI ALPHA", 1 * MiB, 8 * KiB}, {"", 0, 0}}},
        {{{"", 0, 0}, {"MINI BETA", 512 * KiB, 2 * KiB}}},
        {{{"NO RAM HERE", 512 * KiB, 0}, {"MINI BETA", 1 * MiB, 32 * KiB}}},
    };
    const char* suffix[2] = {"-slot-a", "-slot-b"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slots[0].title) + " / " + c.slots[1].title);
        SetUp();
        load_adapter(c.slots, 300);
        const std::vector<uint8_t> old_ram[2] = {reader.slot_ram[0], reader.slot_ram[1]};
        std::string printed;
        ASSERT_EQ(run_save(save_backup, {}, &printed), ExitStatus::Done) << printed;
        for (int slot = 0; slot < 2; ++slot) {
            const std::string saved = file_named(std::string(c.slots[slot].title) + " (",
                                                 std::string(suffix[slot]) + ".srm");
            if (!c.slots[slot].rom || !c.slots[slot].ram) {
                EXPECT_EQ(saved, "") << printed;
                EXPECT_NE(printed.find(std::string("No file for slot ") + "AB"[slot]), std::string::npos) << printed;
                continue;
            }
            ASSERT_NE(host_file(saved), nullptr) << printed;
            EXPECT_TRUE(*host_file(saved) == old_ram[slot]);
        }

        // Restored from files named for their slots, each into its own slot and no other.
        for (int slot = 0; slot < 2; ++slot) {
            if (!c.slots[slot].rom || !c.slots[slot].ram)
                continue;
            const std::vector<uint8_t> new_ram = seeded_noise(c.slots[slot].ram, 400 + slot);
            const std::string name = std::string("new") + suffix[slot] + ".srm";
            virtual_host_files()[name] = new_ram;
            const std::vector<uint8_t> other = reader.slot_ram[1 - slot];
            ASSERT_EQ(run_save(save_restore, {.file = name.c_str()}, &printed), ExitStatus::Done) << printed;
            EXPECT_TRUE(reader.slot_ram[slot] == new_ram);
            EXPECT_TRUE(reader.slot_ram[1 - slot] == other);
            const std::string kept = std::string(c.slots[slot].title) + suffix[slot] + ".before-restore.srm";
            ASSERT_NE(host_file(kept), nullptr) << printed;
            EXPECT_TRUE(*host_file(kept) == old_ram[slot]);
            // --slot names the slot when the file's name does not.
            virtual_host_files()["plain.srm"] = old_ram[slot];
            EXPECT_EQ(run_save(save_restore, {.file = "plain.srm"}, &printed), ExitStatus::Usage) << printed;
            EXPECT_NE(printed.find("--slot a or --slot b"), std::string::npos) << printed;
            ASSERT_EQ(run_save(save_restore, {.file = "plain.srm", .slot = slot}, &printed), ExitStatus::Done) << printed;
            EXPECT_TRUE(reader.slot_ram[slot] == old_ram[slot]);
        }
    }
}

// -o names the file of the one slot --slot chooses, and otherwise takes each slot's suffix
// before its extension; a slot with no RAM to save, or an adapter with none, is refused with
// nothing written or sent.
TEST_F(ChipSaveTest, TheSlotsFilesAndRefusals)
{
    const Slot two[2] = {{"MINI ALPHA", 512 * KiB, 2 * KiB}, {"MINI BETA", 1 * MiB, 8 * KiB}};
    load_adapter(two, 500);
    std::string printed;
    ASSERT_EQ(run_save(save_backup, {.output = "saves.srm"}, &printed), ExitStatus::Done) << printed;
    ASSERT_NE(host_file("saves-slot-a.srm"), nullptr) << printed;
    ASSERT_NE(host_file("saves-slot-b.srm"), nullptr) << printed;
    EXPECT_TRUE(*host_file("saves-slot-a.srm") == reader.slot_ram[0]);
    EXPECT_TRUE(*host_file("saves-slot-b.srm") == reader.slot_ram[1]);
    ASSERT_EQ(run_save(save_backup, {.output = "b.srm", .slot = 1}, &printed), ExitStatus::Done) << printed;
    ASSERT_NE(host_file("b.srm"), nullptr);
    EXPECT_TRUE(*host_file("b.srm") == reader.slot_ram[1]);

    const struct {
        Slot slots[2];
        int slot;
        ExitStatus (*operation)(const SaveOptions&, const Voice&);
        const char* words;
    } refusals[] = {
        {{{"", 0, 0}, {"", 0, 0}}, -1, save_backup, "no battery RAM"},
        {{{"NO RAM HERE", 512 * KiB, 0}, {"", 0, 0}}, -1, save_backup, "no mini-cartridge in it has RAM"},
        {{{"MINI ALPHA", 512 * KiB, 2 * KiB}, {"", 0, 0}}, 1, save_backup, "slot B: empty"},
        {{{"MINI ALPHA", 512 * KiB, 2 * KiB}, {"", 0, 0}}, 1, save_restore, "slot B: empty"},
        {{{"NO RAM HERE", 512 * KiB, 0}, {"", 0, 0}}, 0, save_restore, "slot A: NO RAM HERE, no RAM"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.words);
        SetUp();
        load_adapter(refusal.slots, 600);
        virtual_host_files()["new.srm"] = seeded_noise(2 * KiB, 601);
        const std::map<std::string, std::vector<uint8_t>> files_before = virtual_host_files();
        EXPECT_EQ(run_save(refusal.operation, {.file = "new.srm", .slot = refusal.slot}, &printed),
                  ExitStatus::Unusable);
        EXPECT_NE(printed.find(refusal.words), std::string::npos) << printed;
        bool bounded;
        EXPECT_EQ(byte_writes(&bounded), 0);
        EXPECT_TRUE(virtual_host_files() == files_before);
    }
}

// The SPC7110's clock is read through its serial port into NAME.rtc beside the save, the sixteen
// registers two to a byte then the moment of the read, and set back from it by a restore when it
// is there, read back; its chip enable is back at 0 at the end of every run.
TEST_F(ChipSaveTest, TheClockIsKeptBesideTheSaveAndSetFromIt)
{
    // '26-12-15 09:35:07, a Tuesday (2), 24-hour mode (control F 0x4).
    const std::vector<uint8_t> clock_then = {7, 0, 5, 3, 9, 0, 5, 1, 2, 1, 6, 2, 2, 0, 0, 4};
    // '99-02-28 23:59:58, a Sunday.
    const std::vector<uint8_t> clock_later = {8, 5, 9, 5, 3, 2, 8, 2, 2, 0, 9, 9, 0, 0, 0, 4};
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 700);
    load_clock_game(ram, clock_then);
    std::string printed;
    const uint64_t before = uint64_t(std::time(nullptr));
    ASSERT_EQ(run_save(save_backup, {.output = "clock.srm"}, &printed), ExitStatus::Done) << printed;
    const uint64_t after = uint64_t(std::time(nullptr));
    ASSERT_NE(host_file("clock.srm"), nullptr);
    EXPECT_TRUE(*host_file("clock.srm") == ram);
    ASSERT_NE(host_file("clock.rtc"), nullptr) << printed;
    const std::vector<uint8_t>& file = *host_file("clock.rtc");
    ASSERT_EQ(file.size(), 16u);
    const std::vector<uint8_t> packed = {0x07, 0x35, 0x09, 0x15, 0x12, 0x26, 0x02, 0x40};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8), packed);
    uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp |= uint64_t(file[8 + size_t(i)]) << (8 * i);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_NE(printed.find("Saved the clock ('26-12-15 09:35:07) to clock.rtc"), std::string::npos) << printed;
    EXPECT_FALSE(command_writes_to(0x4840).empty());
    EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    EXPECT_EQ(clock(), clock_then);

    // Under the default name, the clock's file takes the save's name: never one that is taken.
    // The minute's first name (and the next minute's, should it turn meanwhile) has a .rtc already.
    const std::vector<uint8_t> stray = {1, 2, 3};
    for (const std::time_t when : {std::time(nullptr), std::time(nullptr) + 60}) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", std::localtime(&when));
        virtual_host_files()[std::string("CLOCK GAME (") + stamp + ").rtc"] = stray;
    }
    ASSERT_EQ(run_save(save_backup, {}, &printed), ExitStatus::Done) << printed;
    const std::string saved = file_named("CLOCK GAME (", "-2).srm");
    ASSERT_NE(host_file(saved), nullptr) << printed;
    EXPECT_TRUE(*host_file(saved) == ram);
    const std::string beside = saved.substr(0, saved.size() - 4) + ".rtc";
    ASSERT_NE(host_file(beside), nullptr) << printed;
    EXPECT_EQ(std::vector<uint8_t>(host_file(beside)->begin(), host_file(beside)->begin() + 8), packed);
    for (const auto& [name, bytes] : virtual_host_files()) {
        if (name.ends_with(").rtc") && name.find("-2)") == std::string::npos) {
            EXPECT_EQ(bytes, stray) << name;
        }
    }

    // A restore sets the clock from the file beside the save, with the RAM or without it.
    const std::vector<uint8_t> later_ram = seeded_noise(8 * KiB, 701);
    std::vector<uint8_t> later_file = {0x58, 0x59, 0x23, 0x28, 0x02, 0x99, 0x00, 0x40, 1, 2, 3, 4, 0, 0, 0, 0};
    const struct {
        const char* save;
        std::vector<uint8_t> ram;
        bool beside;
        std::vector<uint8_t> clock_after;
        const char* words;
    } restores[] = {
        {"later.srm", later_ram, true, clock_later, "Set the clock to '99-02-28 23:59:58 from later.rtc"},
        {"same.srm", ram, true, clock_later, "Set the clock to '99-02-28 23:59:58 from same.rtc"},
        {"alone.srm", later_ram, false, clock_then, "No alone.rtc beside alone.srm: the clock is left as it is"},
        {"odd.rtc", later_ram, false, clock_then, "odd.rtc is the save itself, not the clock's file"},
    };
    for (const auto& r : restores) {
        SCOPED_TRACE(r.save);
        SetUp();
        load_clock_game(ram, clock_then);
        virtual_host_files()[r.save] = r.ram;
        if (r.beside)
            virtual_host_files()[std::string(r.save, std::strlen(r.save) - 4) + ".rtc"] = later_file;
        ASSERT_EQ(run_save(save_restore, {.file = r.save}, &printed), ExitStatus::Done) << printed;
        EXPECT_NE(printed.find(r.words), std::string::npos) << printed;
        EXPECT_TRUE(reader.save_ram == r.ram);
        EXPECT_EQ(clock(), r.clock_after);
        EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    }

    // A clock file that is not one is refused before anything is sent.
    SetUp();
    load_clock_game(ram, clock_then);
    virtual_host_files()["short.srm"] = later_ram;
    virtual_host_files()["short.rtc"] = std::vector<uint8_t>(8);
    EXPECT_EQ(run_save(save_restore, {.file = "short.srm"}, &printed), ExitStatus::File) << printed;
    EXPECT_NE(printed.find("short.rtc holds 8 bytes, not the clock's 16"), std::string::npos) << printed;
    bool bounded;
    EXPECT_EQ(byte_writes(&bounded), 0);
    EXPECT_TRUE(reader.save_ram == ram);
}

// An interrupt while the clock is selected is held until its chip enable is back at 0, and the
// run then ends as interrupted: a backup with nothing written, a restore once it is finished. A
// reader lost once the clock is selected is said to have left it so.
TEST_F(ChipSaveTest, TheClockIsReleasedWhateverEndsTheRun)
{
    const std::vector<uint8_t> clock_then = {7, 0, 5, 3, 9, 0, 5, 1, 2, 1, 6, 2, 2, 0, 0, 4};
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 710);
    const std::vector<uint8_t> later_ram = seeded_noise(8 * KiB, 711);
    const std::vector<uint8_t> later_file = {0x58, 0x59, 0x23, 0x28, 0x02, 0x99, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto prepare = [&] {
        SetUp();
        load_clock_game(ram, clock_then);
        virtual_host_files()["later.srm"] = later_ram;
        virtual_host_files()["later.rtc"] = later_file;
    };
    for (const bool backing_up : {true, false}) {
        SCOPED_TRACE(backing_up ? "backup" : "restore");
        const SaveOptions options = backing_up ? SaveOptions{.output = "b.srm"} : SaveOptions{.file = "later.srm"};
        const auto operation = backing_up ? save_backup : save_restore;
        prepare();
        ASSERT_EQ(run_save(operation, options), ExitStatus::Done);
        const std::vector<int> selects = command_writes_to(0x4840);
        const std::vector<int> port = command_writes_to(0x4841);
        ASSERT_FALSE(selects.empty());
        ASSERT_FALSE(port.empty());
        for (const int at : {selects.front(), port.front(), port.back(), selects.back()}) {
            SCOPED_TRACE(at);
            prepare();
            virtual_host_interrupt_at(HostOp::Write, at);
            std::string printed;
            EXPECT_EQ(run_save(operation, options, &printed), ExitStatus::Interrupted) << printed;
            EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
            EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
            if (backing_up) {
                EXPECT_EQ(host_file("b.srm"), nullptr);
                EXPECT_EQ(host_file("b.rtc"), nullptr);
            } else {
                EXPECT_TRUE(reader.save_ram == later_ram);
            }
        }
        // The reader lost from the write after the clock's selection on.
        prepare();
        virtual_host_fail(HostOp::Write, selects.front() + 1, true);
        std::string printed;
        EXPECT_NE(run_save(operation, options, &printed), ExitStatus::Done) << printed;
        EXPECT_EQ(registers_left_changed(), std::vector<std::string>{"RTC-4513 chip enable ($4840)"});
        EXPECT_NE(printed.find("serial port selected: unplug the cartridge"), std::string::npos) << printed;
        EXPECT_EQ(host_file("b.rtc"), nullptr);
    }
}

// A header that names the clock on a board where none answers at $4841, under each kind of open
// bus: the RAM is saved, the clock is not, and the run says so with status 1.
TEST_F(ChipSaveTest, AClockThatDoesNotAnswerIsNotSaved)
{
    BoardKind spc7110;
    ASSERT_TRUE(board_kind_from_name("spc7110", &spc7110));
    TestGame game = test_game_for(spc7110, 2 * MiB, 8 * KiB);
    game.cartridge_type = 0xF9;   // the SPC7110 with the clock
    const std::vector<uint8_t> ram = seeded_noise(8 * KiB, 720);
    for (const OpenBus open_bus : {OpenBus::High, OpenBus::Ff, OpenBus::Zero}) {
        SCOPED_TRACE(open_bus_name(open_bus));
        SetUp();
        reader_load_game(reader, make_test_rom(game), ram, spc7110, open_bus);
        std::string printed;
        EXPECT_EQ(run_save(save_backup, {.output = "b.srm"}, &printed), ExitStatus::NotVerified) << printed;
        ASSERT_NE(host_file("b.srm"), nullptr);
        EXPECT_TRUE(*host_file("b.srm") == ram);
        EXPECT_EQ(host_file("b.rtc"), nullptr);
        EXPECT_NE(printed.find("The clock does not answer"), std::string::npos) << printed;
        EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    }
}

// Dirty contacts never give a slot's RAM or the clock wrong with status 0.
TEST_F(ChipSaveTest, FlakyContactsNeverGiveAWrongSlotOrClockWithStatusZero)
{
    const std::vector<uint8_t> clock_then = {7, 0, 5, 3, 9, 0, 5, 1, 2, 1, 6, 2, 2, 0, 0, 4};
    const Slot two[2] = {{"MINI ALPHA", 512 * KiB, 8 * KiB}, {"MINI BETA", 1 * MiB, 2 * KiB}};
    int done = 0;
    int clock_done = 0;
    for (const uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(seed);
        SetUp();
        load_adapter(two, 800);
        const std::vector<uint8_t> slot_ram[2] = {reader.slot_ram[0], reader.slot_ram[1]};
        contacts_make_flaky(reader.contacts, 0.003, seed);
        std::string printed;
        if (run_save(save_backup, {.output = "s.srm"}, &printed) == ExitStatus::Done) {
            ++done;
            ASSERT_NE(host_file("s-slot-a.srm"), nullptr);
            ASSERT_NE(host_file("s-slot-b.srm"), nullptr);
            EXPECT_TRUE(*host_file("s-slot-a.srm") == slot_ram[0]) << printed;
            EXPECT_TRUE(*host_file("s-slot-b.srm") == slot_ram[1]) << printed;
        }

        // Sixteen bytes a read of the clock: contacts ten times as dirty for a flip to reach one.
        SetUp();
        const std::vector<uint8_t> ram = seeded_noise(2 * KiB, 810);
        load_clock_game(ram, clock_then);
        contacts_make_flaky(reader.contacts, 0.03, seed);
        if (run_save(save_backup, {.output = "c.srm"}, &printed) == ExitStatus::Done) {
            ++clock_done;
            ASSERT_NE(host_file("c.rtc"), nullptr);
            const std::vector<uint8_t> packed = {0x07, 0x35, 0x09, 0x15, 0x12, 0x26, 0x02, 0x40};
            EXPECT_EQ(std::vector<uint8_t>(host_file("c.rtc")->begin(), host_file("c.rtc")->begin() + 8), packed)
                << printed;
            EXPECT_TRUE(*host_file("c.srm") == ram) << printed;
        }
        EXPECT_EQ(registers_left_changed(), std::vector<std::string>{});
    }
    EXPECT_GT(done, 0) << "mending never led to a verified save";
    EXPECT_GT(clock_done, 0) << "the clock was never saved through the dirty contacts";
}

} // namespace
