// The flash chip of the virtual reader: which byte writes start an erase, the busy status while it
// runs and the erased memory after, on a clock the test passes in.
#include "model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One bus write to the chip: the target address and the data byte.
struct Cycle {
    uint32_t address;
    uint8_t value;
};

// Five set-up cycles followed by the caller's last one. In the cases below, 0x30 at an address
// erases the 64 KiB sector holding it, and 0x10 at 0x8AAA erases the whole chip.
std::vector<Cycle> erase_sequence(Cycle last)
{
    return {{0x8AAA, 0xAA}, {0x8555, 0x55}, {0x8AAA, 0x80}, {0x8AAA, 0xAA}, {0x8555, 0x55}, last};
}

const std::vector<uint8_t> kErased = {0xFF, 0xFF};

class FlashChipTest : public testing::Test {
protected:
    void SetUp() override
    {
        // No byte of this pattern is 0xFF or looks like busy status.
        std::vector<uint8_t> pattern(3 * 0x5556);
        // The bytes cycle 0x12, 0x34, 0x56 over 3 * 0x5556 = 0x10002 bytes, and reader_load
        // repeats this image to fill the cartridge.
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = uint8_t(0x12 + 0x22 * (i % 3));
        reader_load(reader, pattern);
        // The snapshot is taken before any flash cycle, so every later check compares memory
        // against the loaded state.
        original = reader.cartridge;
        // Each case's duration_ms must match these times, or busy_at and the final read fall on
        // the wrong side of the erase's end.
        reader.flash.sector_erase_ms = 500;
        reader.flash.chip_erase_ms = 2000;
    }

    void write(const std::vector<Cycle>& cycles, uint32_t now_ms)
    {
        for (const Cycle& cycle : cycles)
            flash_write_byte(reader, cycle.address, cycle.value, now_ms);
    }

    // What a read shows: cartridge memory, then whatever the chip makes of it.
    std::vector<uint8_t> read(uint32_t address, size_t length, uint32_t now_ms)
    {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = reader.cartridge[(address + i) % kCartridgeSize];
        // The test below expects the overlay to show status inside a running erase's range. Once a
        // read reaches the end time, it expects reader.cartridge to hold the erased range.
        flash_overlay(reader, bytes.data(), length, address, now_ms);
        return bytes;
    }

    std::vector<uint8_t> original_at(uint32_t address, size_t length) const
    {
        // Nothing wraps here, so address + length must not pass original.size().
        return {original.begin() + address, original.begin() + long(address + length)};
    }

    CartReader reader;
    std::vector<uint8_t> original;
};

struct EraseCase {
    const char* name;
    std::vector<Cycle> cycles;
    uint32_t first;   // the range erased: first to end (exclusive)
    uint32_t end;
    uint32_t duration_ms;
};

// Lets gtest print a failing parameter by its case name.
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class FlashEraseTest : public FlashChipTest, public testing::WithParamInterface<EraseCase> {};

TEST_P(FlashEraseTest, ShowsBusyStatusThenErasesItsRangeOnly)
{
    const EraseCase& c = GetParam();
    // A 500 ms erase ends at 0xFFFFFF00 + 0x1F4, which wraps to 0xF4, a value below the start. A
    // 2000 ms erase ends at 0x6D0.
    const uint32_t start = 0xFFFFFF00;   // the millisecond clock wraps during the erase
    write(c.cycles, start);
    const size_t size = c.end - c.first;
    EXPECT_EQ(read(c.first, 1, start)[0] & 0x80, 0) << "busy from the start";

    const uint32_t busy_at = start + c.duration_ms - 1;
    const std::vector<uint8_t> busy = read(c.first, size, busy_at);
    EXPECT_TRUE(std::none_of(busy.begin(), busy.end(), [](uint8_t b) { return b & 0x80; }))
        << "DQ7 of a busy chip reads 0";
    // Both reads share one timestamp, so the DQ6 toggle must come from the read itself, not from
    // the clock.
    const uint8_t once = read(c.first, 1, busy_at)[0];
    const uint8_t twice = read(c.first, 1, busy_at)[0];
    EXPECT_EQ((once ^ twice) & 0x40, 0x40) << "DQ6 toggles from one read to the next";
    // Neighbours just outside the range read from memory even while the chip is busy. The guards
    // skip a neighbour that would lie below address 0 or past the end.
    if (c.first > 0) {
        EXPECT_EQ(read(c.first - 1, 1, busy_at), original_at(c.first - 1, 1));
    }
    if (c.end < kCartridgeSize) {
        EXPECT_EQ(read(c.end, 1, busy_at), original_at(c.end, 1));
    }
    EXPECT_TRUE(reader.cartridge == original) << "memory changes only when the erase ends";

    // Exactly start + duration_ms counts as finished, although the wrapped value is below start.
    const std::vector<uint8_t> erased = read(c.first, size, start + c.duration_ms);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
    std::vector<uint8_t> expected = original;
    std::fill(expected.begin() + c.first, expected.begin() + long(c.end), uint8_t(0xFF));
    EXPECT_TRUE(reader.cartridge == expected) << "the range and nothing else is erased in memory";
}

// The sector cases show the erased range is the aligned 64 KiB block around the final address:
// 0x812345 gives 0x810000 to 0x820000, and 0xFFFFFF gives the top block ending at 0x1000000.
INSTANTIATE_TEST_SUITE_P(
    Erases, FlashEraseTest,
    testing::Values(
        EraseCase{"SectorHoldingTheAddress", erase_sequence({0x812345, 0x30}), 0x810000, 0x820000,
                  500},
        // Only the low 12 bits of a command cycle's address reach the chip's decoder.
        EraseCase{"SectorWithUnlockAddressesAnywhere",
                  {{0x000AAA, 0xAA}, {0xFF5555, 0x55}, {0x123AAA, 0x80}, {0x7FFAAA, 0xAA},
                   {0x800555, 0x55}, {0x00FFFF, 0x30}},
                  0x000000, 0x010000, 500},
        EraseCase{"TopSector", erase_sequence({0xFFFFFF, 0x30}), 0xFF0000, 0x1000000, 500},
        EraseCase{"WholeChip", erase_sequence({0x8AAA, 0x10}), 0, 0x1000000, 2000}),
    [](const testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

struct IgnoredCase {
    const char* name;
    std::vector<Cycle> cycles;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

class FlashIgnoredTest : public FlashChipTest, public testing::WithParamInterface<IgnoredCase> {};

// Reading again at 60000 ms, long past any erase time, shows that no erase was started, rather
// than one merely unfinished.
TEST_P(FlashIgnoredTest, ChangeNothingAndLeaveTheChipReadyForAValidSequence)
{
    write(GetParam().cycles, 1000);
    EXPECT_EQ(read(0x810000, 0x10000, 1000), original_at(0x810000, 0x10000));
    EXPECT_EQ(read(0x8000, 0x1000, 60000), original_at(0x8000, 0x1000));
    EXPECT_TRUE(reader.cartridge == original);

    // A valid erase must still work afterwards, so the ignored cycles must have left the chip
    // ready. 70500 is 70000 plus the 500 ms sector time.
    write(erase_sequence({0x810000, 0x30}), 70000);
    EXPECT_EQ(read(0x810000, 2, 70500), kErased);
}

// In WrongUnlockAddress, 0x8556 has low 12 bits 0x556, not 0x555. In ResetInTheMiddle, the cycles
// after 0xF0 lack the 0x80 step, so they erase nothing either.
INSTANTIATE_TEST_SUITE_P(
    OutOfSequence, FlashIgnoredTest,
    testing::Values(
        IgnoredCase{"WrongUnlockAddress",
                    {{0x8AAA, 0xAA}, {0x8556, 0x55}, {0x8AAA, 0x80}, {0x8AAA, 0xAA},
                     {0x8555, 0x55}, {0x810000, 0x30}}},
        IgnoredCase{"WrongUnlockValue",
                    {{0x8AAA, 0xAA}, {0x8555, 0x56}, {0x8AAA, 0x80}, {0x8AAA, 0xAA},
                     {0x8555, 0x55}, {0x810000, 0x30}}},
        // Programming is not modelled: its data byte must not reach memory.
        IgnoredCase{"ProgramCommand",
                    {{0x8AAA, 0xAA}, {0x8555, 0x55}, {0x8AAA, 0xA0}, {0x810000, 0x00}}},
        IgnoredCase{"EraseCommandBeforeTheSetUp",
                    {{0x8AAA, 0xAA}, {0x8555, 0x55}, {0x810000, 0x30}}},
        IgnoredCase{"ChipEraseAwayFromTheUnlockAddress", erase_sequence({0x8000, 0x10})},
        IgnoredCase{"UnknownFinalCommand", erase_sequence({0x810000, 0x20})},
        IgnoredCase{"ResetInTheMiddle",
                    {{0x8AAA, 0xAA}, {0x8555, 0x55}, {0x8AAA, 0x80}, {0x1234, 0xF0},
                     {0x8AAA, 0xAA}, {0x8555, 0x55}, {0x810000, 0x30}}},
        IgnoredCase{"ResetInsteadOfTheEraseCommand", erase_sequence({0x810000, 0xF0})}),
    [](const testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

TEST_F(FlashChipTest, CommandsWhileErasingAreIgnored)
{
    write(erase_sequence({0x100000, 0x30}), 0);
    // This sequence is sent 100 ms into the first 500 ms erase and must leave no trace.
    write(erase_sequence({0x200000, 0x30}), 100);
    EXPECT_EQ(read(0x100000, 2, 500), kErased);
    EXPECT_EQ(read(0x200000, 2, 500), original_at(0x200000, 2));
    // Nor did the ignored cycles leave the chip part-way into a sequence.
    write({{0x200000, 0x30}}, 600);
    // Had the chip been five cycles in, the lone 0x30 at 600 ms would have erased this sector by
    // 5000 ms.
    EXPECT_EQ(read(0x200000, 2, 5000), original_at(0x200000, 2));
}

TEST_F(FlashChipTest, AChipThatNeverFinishesStaysBusy)
{
    reader.flash.never_finishes = true;
    write(erase_sequence({0x8AAA, 0x10}), 0);
    // The times run from far past the 2000 ms chip erase up to the largest uint32_t value.
    for (uint32_t later : {1000u, 3600000u, 0x80000000u, 0xFFFFFFFFu}) {
        const std::vector<uint8_t> status = read(0x8000, 2, later);
        EXPECT_NE(status, kErased) << later;
        EXPECT_EQ(status[0] & 0x80, 0) << later;
    }
    EXPECT_TRUE(reader.cartridge == original);
}

} // namespace
