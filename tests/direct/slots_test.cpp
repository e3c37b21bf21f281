// The cartridges in a cartridge's own slots, read straight from the in-process virtual reader and
// from a dump of its bus: a Sufami Turbo adapter with zero, one or two mini-cartridges of 512 KiB
// and 1 MiB, BS-X cartridges of both boards with and without a 1 MiB memory pack. The game, each
// slot's cartridge byte for byte at its own size, and what proves each.
#include "bus.h"
#include "direct.h"
#include "maps.h"
#include "mend.h"
#include "report.h"
#include "rom.h"
#include "slot_reads.h"
#include "slots.h"
#include "verdict.h"

#include "reader_fixture.h"
#include "report_lines.h"
#include "test_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a mini-cartridge's header says of its size: its own size, a wrong one, or no header at all.
enum class Header { States, Wrong, None };

struct SlotsCase {
    const char* board;
    uint32_t slot_a, slot_b;   // mini-cartridges, 0: the slot empty
    uint32_t pack;             // the memory pack, 0: none
    Header header = Header::States;
};

const SlotsCase cases[] = {
    {"sufami", 0, 0, 0},
    {"sufami", 512 * KiB, 0, 0},
    {"sufami", 0, 1 * MiB, 0},
    {"sufami", 1 * MiB, 512 * KiB, 0},
    {"sufami", 512 * KiB, 512 * KiB, 0},
    {"sufami", 1 * MiB, 1 * MiB, 0},
    // Where the header cannot be trusted, the size is where the data stops repeating.
    {"sufami", 1 * MiB, 512 * KiB, 0, Header::Wrong},
    {"sufami", 512 * KiB, 1 * MiB, 0, Header::None},
    {"bsx-lorom", 0, 0, 1 * MiB},
    {"bsx-lorom", 0, 0, 0},
    {"bsx-hirom", 0, 0, 1 * MiB},
    {"bsx-hirom", 0, 0, 0},
};

std::vector<uint8_t> mini_cartridge(uint32_t size, uint32_t seed, Header header)
{
    if (size == 0)
        return {};
    if (header == Header::None)
        return seeded_noise(size, seed);
    std::vector<uint8_t> rom = make_mini_cartridge(size, seed, "MINI " + std::to_string(seed));
    if (header == Header::Wrong)
        rom[0x36] = uint8_t(rom[0x36] == 8 ? 4 : 8);   // 512 KiB said of 1 MiB, and the other way
    return rom;
}

class SlotsTest : public ReaderTest {
protected:
    // The game on the case's board at size, its slots filled as the case says, under open_bus.
    void load(const SlotsCase& c, uint32_t size, OpenBus open_bus)
    {
        SetUp();
        BoardKind board;
        ASSERT_TRUE(board_kind_from_name(c.board, &board));
        rom = make_test_rom(test_game_for(board, size, 0));
        reader_load_game(reader, rom, {}, board, open_bus);
        reader.slot_rom[0] = mini_cartridge(c.slot_a, 2, c.header);
        reader.slot_rom[1] = mini_cartridge(c.slot_b, 3, c.header);
        reader.pack = c.pack ? seeded_noise(c.pack, 4) : std::vector<uint8_t>{};
        reader_reinsert(reader);
        expected.clear();
        if (std::string(c.board) == "sufami")
            expected = {&reader.slot_rom[0], &reader.slot_rom[1]};
        else
            expected = {&reader.pack};
    }

    // Each slot taken holds its cartridge byte for byte, or is empty where the case left it so.
    void expect_slots(Bus& bus, const std::vector<SlotTaken>& taken)
    {
        ASSERT_EQ(taken.size(), expected.size());
        for (size_t i = 0; i < taken.size(); ++i) {
            SCOPED_TRACE(taken[i].slot.name);
            EXPECT_EQ(taken[i].size.size, expected[i]->size()) << taken[i].size.how;
            std::vector<uint8_t> read(taken[i].size.size);
            extract_slot(bus, taken[i].slot, taken[i].size.size, read.data());
            EXPECT_TRUE(read == *expected[i]);
        }
    }

    std::vector<uint8_t> rom;
    std::vector<const std::vector<uint8_t>*> expected;
};

// Straight from the reader: the game verified, each slot's cartridge read twice and agreeing,
// which is its proof (it carries no checksum); an empty slot is taken as empty.
TEST_F(SlotsTest, EachSlotsCartridgeComesBackExactFromTheReaderReadTwice)
{
    for (const SlotsCase& c : cases) {
        BoardKind board;
        ASSERT_TRUE(board_kind_from_name(c.board, &board));
        for (const uint16_t kib : board_of(board).sizes_kib) {
            for (const OpenBus open_bus : {OpenBus::High, OpenBus::Ff, OpenBus::Zero}) {
                SCOPED_TRACE(std::string(c.board) + " " + std::to_string(kib) + " KiB, slots " +
                             std::to_string(c.slot_a / KiB) + "/" + std::to_string(c.slot_b / KiB) + " KiB, pack " +
                             std::to_string(c.pack / KiB) + " KiB, open bus " + open_bus_name(open_bus));
                load(c, kib * KiB, open_bus);
                DirectRead read;
                const DumpAnalysis analysis = read_direct(read, {});
                ASSERT_EQ(direct_status(read, analysis), ExitStatus::Done) << analysis.problem;
                ASSERT_EQ(analysis.rom_size, rom.size());
                std::vector<uint8_t> game(analysis.rom_size);
                extract_rom(read.bus, memory_maps[analysis.map], analysis.rom_size, game.data());
                EXPECT_TRUE(game == rom);
                const std::vector<SlotTaken> taken = take_slots(read, read.bus, analysis, 0);
                EXPECT_FALSE(bus_failed(read.bus));
                expect_slots(read.bus, taken);
                for (const SlotTaken& slot : taken) {
                    SlotReport report;
                    report.taken = slot;
                    EXPECT_EQ(slot.reads, 2);
                    EXPECT_TRUE(slot.size.size == 0 || slot_verified(report));
                }
            }
        }
    }
}

// Through dirty contacts the slots' bytes that read unsteadily are mended by votes, as the game's
// are, into the exact cartridges, and the Evidence line says how many.
TEST_F(SlotsTest, FlakyContactsAreMendedIntoTheExactSlots)
{
    for (const SlotsCase& c : {cases[5], cases[10]}) {
        SCOPED_TRACE(c.board);
        BoardKind board;
        ASSERT_TRUE(board_kind_from_name(c.board, &board));
        load(c, board_of(board).sizes_kib.front() * KiB, OpenBus::High);
        // About 300 flipped bytes a MiB read.
        contacts_make_flaky(reader.contacts, 0.0003, 11);
        DirectRead read;
        const DumpAnalysis analysis = read_direct(read, {});
        ASSERT_EQ(direct_status(read, analysis), ExitStatus::Done) << analysis.problem;
        const std::vector<SlotTaken> taken = take_slots(read, read.bus, analysis, 0);
        expect_slots(read.bus, taken);
        for (const SlotTaken& slot : taken) {
            SlotReport report;
            report.taken = slot;
            EXPECT_GT(slot.mended, 100u);
            EXPECT_EQ(slot.unsettled, 0u);
            EXPECT_TRUE(slot_verified(report));
            EXPECT_NE(slots_text({report}).find("Evidence   two reads agree once " + std::to_string(slot.mended) +
                                                " bytes that differed were settled by votes"),
                      std::string::npos);
        }
    }
}

// From a dump of the bus, taken without writes: the slots show there whole, so each comes back
// byte for byte; one dump is no proof of a cartridge without a checksum, two that agree are.
TEST_F(SlotsTest, ADumpHoldsEachSlotWholeAndTwoDumpsProveIt)
{
    for (const SlotsCase& c : cases) {
        SCOPED_TRACE(std::string(c.board) + ", slots " + std::to_string(c.slot_a / KiB) + "/" +
                     std::to_string(c.slot_b / KiB) + " KiB, pack " + std::to_string(c.pack / KiB) + " KiB");
        BoardKind board;
        ASSERT_TRUE(board_kind_from_name(c.board, &board));
        load(c, board_of(board).sizes_kib.back() * KiB, OpenBus::High);
        Bus bus = bus_of_image(reader.cartridge.data());
        const DumpAnalysis analysis = analyse_dump(bus, -1, 0);
        ASSERT_EQ(analysis.verdict, DumpVerdict::Verified) << analysis.problem;
        EXPECT_EQ(analysis.rom_size, rom.size());
        DirectRead record;
        for (const int dumps : {1, 2}) {
            const std::vector<SlotTaken> taken = take_slots(record, bus, analysis, dumps);
            expect_slots(bus, taken);
            for (const SlotTaken& slot : taken) {
                SlotReport report;
                report.taken = slot;
                EXPECT_EQ(slot_verified(report), dumps == 2);
            }
        }
    }
}

// A mini-cartridge's Evidence line says it carries no checksum, and what proves it; an empty slot
// is one line; a known-good dump proves even one read.
TEST(SlotReport, SaysWhatProvesEachSlotAndThatAnEmptyOneIsEmpty)
{
    CartridgeSlot mini{"slot A", "-slot-a.st", {}, true};
    CartridgeSlot pack{"memory pack", "-pack.bs", {}, false};
    SlotReport read_twice;
    read_twice.taken = {mini, {512 * KiB, "its header states 512 KiB"}, 2, 0, 0, false};
    read_twice.path = "GAME-slot-a.st";
    SlotReport unsettled = read_twice;
    unsettled.taken.unsettled = 3;
    SlotReport one_dump;
    one_dump.taken = {pack, {1 * MiB, "the data repeats or ends from 1 MiB on"}, 1, 0, 0, true};
    one_dump.path = "GAME-pack.bs";
    SlotReport known = one_dump;
    known.database.known_good = "Some Pack (Japan)";
    known.database.files = {{"db.dat", "db", "1", 1}};
    known.database.text = "known-good dump: Some Pack (Japan)";
    SlotReport empty;
    empty.taken = {mini, {0, "nothing answers at 40:8000 (the open bus, or one value throughout)"}, 2, 0, 0, false};

    EXPECT_TRUE(slot_verified(read_twice));
    EXPECT_FALSE(slot_verified(unsettled));
    EXPECT_FALSE(slot_verified(one_dump));
    EXPECT_TRUE(slot_verified(known));
    const std::string text = report_lines(slots_text({read_twice, unsettled, one_dump, known, empty}));
    for (const char* line : {
             "Slot A     512 KiB mini-cartridge (its header states 512 KiB), written to GAME-slot-a.st\n",
             "Evidence   two reads agree in every byte; a mini-cartridge carries no checksum\n",
             "Evidence   two reads leave 3 bytes unsettled; a mini-cartridge carries no checksum\n",
             "Memory pack 1 MiB (the data repeats or ends from 1 MiB on), written to GAME-pack.bs\n",
             "Evidence   one dump alone, nothing to compare it with",
             "Evidence   a known-good dump (Some Pack (Japan)); a memory pack carries no checksum of a game's kind\n",
             "Database   known-good dump: Some Pack (Japan)\n",
             "Slot A     empty: nothing answers at 40:8000 (the open bus, or one value throughout)\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const std::string json = slots_json({read_twice, empty});
    EXPECT_NE(json.find("\"slot\":\"slot A\",\"kind\":\"mini-cartridge\",\"size\":524288"), std::string::npos) << json;
    EXPECT_NE(json.find("\"file\":\"GAME-slot-a.st\",\"verified\":true"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"slot\":\"slot A\",\"kind\":\"mini-cartridge\",\"size\":0,\"size_reason\":"),
              std::string::npos)
        << json;
}

} // namespace
