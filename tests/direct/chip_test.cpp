// A chip told what to show through the reader's byte writes, and written back: the SA-1 board's
// BW-RAM opened to writes by the maps table's own writes, every register at its power-on value
// once undone, and a reader lost before the undo told as a cartridge to unplug.
#include "bus.h"
#include "chip.h"
#include "maps.h"

#include "reader_fixture.h"
#include "test_game.h"

#include <gtest/gtest.h>

namespace {

class ChipTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        BoardKind sa1;
        ASSERT_TRUE(board_kind_from_name("sa1", &sa1));
        const TestGame game = test_game_for(sa1, 1 * MiB, 8 * KiB);
        reader_load_game(reader, make_test_rom(game), std::vector<uint8_t>(8 * KiB, 0x11), sa1);
        unlock = memory_maps[map_for_name("SA-1")].save_ram_unlock;
    }

    RegisterWrites unlock;
};

// The SA-1's documented write enable: SBWE ($2226) bit 7 lets the S-CPU write BW-RAM at 40:0000.
TEST_F(ChipTest, TheMapsWritesOpenTheSaOneBwRamAndTheUndoClosesIt)
{
    ChipWrites chip;
    ASSERT_TRUE(chip_write(chip, unlock));
    EXPECT_FALSE(registers_left_changed().empty());
    EXPECT_TRUE(board_write_byte(reader, 0x400000, 0xA5));
    EXPECT_EQ(reader.save_ram[0], 0xA5);

    EXPECT_TRUE(chip_undo(chip));
    EXPECT_TRUE(chip.written.empty());
    EXPECT_TRUE(registers_left_changed().empty());
    EXPECT_EQ(register_writes(), 2u);
    board_write_byte(reader, 0x400001, 0xA5);
    EXPECT_EQ(reader.save_ram[1], 0x11);
}

// A reader that stops taking writes leaves the chip as written: the undo says so, keeps the
// register to try again, and the words tell the user what the chip shows and to unplug it.
TEST_F(ChipTest, AnUndoTheReaderDoesNotTakeIsKeptAndTold)
{
    ChipWrites chip;
    ASSERT_TRUE(chip_write(chip, unlock));
    virtual_host_fail(HostOp::Write, virtual_host_count(HostOp::Write) + 1, true);
    EXPECT_FALSE(chip_undo(chip));
    ASSERT_EQ(chip.written.size(), 1u);
    EXPECT_EQ(chip.written[0].address, 0x2226u);
    EXPECT_FALSE(registers_left_changed().empty());
    const std::string words = chip_left_words(chip);
    EXPECT_NE(words.find("battery RAM open to writes"), std::string::npos) << words;
    EXPECT_NE(words.find("unplug"), std::string::npos) << words;
}

} // namespace
