// The reader's dirty contacts: a stuck data line, flaky reads and a flaky address line, as the
// programs' options set them, on what DUMP.ROM serves and what the board keeps.
#include "model.h"
#include "model_fixture.h"
#include "reader_options.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

class ContactsTest : public ReaderModelTest {
protected:
    // Sets the reader's contacts as a program's --flaky or --stuck-bit would.
    int take(int code, const char* value)
    {
        GameOptions game;
        std::string mistake;
        const int taken = take_game_option(game, code, value, &mistake);
        reader.contacts = game.contacts;
        return taken;
    }

    std::vector<uint8_t> read_dump(uint64_t offset, size_t length)
    {
        std::vector<uint8_t> bytes(length);
        reader_read(reader, ReaderFile::Dump, bytes.data(), length, offset, 0);
        return bytes;
    }

    std::vector<uint8_t> held(uint64_t offset, size_t length)
    {
        return {reader.cartridge.begin() + long(offset), reader.cartridge.begin() + long(offset + length)};
    }
};

TEST_F(ContactsTest, AStuckLineReadsZeroInEveryByteServedAndTheBoardKeepsItsBytes)
{
    ASSERT_EQ(take(kOptionStuckBit, "5"), 1);
    const std::vector<uint8_t> before = held(0x10000, 0x10000);
    const std::vector<uint8_t> served = read_dump(0x10000, 0x10000);
    for (size_t i = 0; i < served.size(); ++i)
        ASSERT_EQ(served[i], before[i] & 0xDF) << "byte " << i;
    EXPECT_EQ(held(0x10000, 0x10000), before);
}

TEST_F(ContactsTest, AFlakyReaderFlipsOneBitInAboutRateOfTheBytesAfreshOnEveryRead)
{
    ASSERT_EQ(take(kOptionFlaky, "0.001,7"), 1);
    const std::vector<uint8_t> truth = held(0, 0x100000);
    std::vector<uint8_t> first;
    for (uint64_t at = 0; at < truth.size(); at += 0x8000) {   // in reads of 32 KiB
        const std::vector<uint8_t> part = read_dump(at, 0x8000);
        first.insert(first.end(), part.begin(), part.end());
    }
    const std::vector<uint8_t> second = read_dump(0, truth.size());
    size_t flipped = 0, same_twice = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const uint8_t difference = uint8_t(first[i] ^ truth[i]);
        ASSERT_TRUE(difference == 0 || std::has_single_bit(difference)) << "byte " << i;
        flipped += difference != 0;
        same_twice += difference != 0 && first[i] == second[i];
    }
    // 1048576 bytes at 1/1000: about 1049 flips, within a few standard deviations.
    EXPECT_GT(flipped, 900u);
    EXPECT_LT(flipped, 1200u);
    EXPECT_LT(same_twice, 10u);
    EXPECT_EQ(held(0, truth.size()), truth);
}

TEST_F(ContactsTest, AFlakyAddressLineServesAboutRateOfTheBytesFromTheAddressWithThatLineFlipped)
{
    // The test image changes with every line but A8-A15.
    for (const int line : {0, 3, 17, 22}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(take(kOptionFlakyAddress, (std::to_string(line) + ",0.01,9").c_str()), 1);
        const std::vector<uint8_t> truth = held(0, 0x100000);
        const std::vector<uint8_t> served = read_dump(0, truth.size());
        size_t wrong = 0;
        for (size_t i = 0; i < truth.size(); ++i) {
            if (served[i] == truth[i])
                continue;
            ASSERT_EQ(served[i], reader.cartridge[i ^ (size_t(1) << line)]) << "byte " << i;
            ++wrong;
        }
        // 1048576 bytes at 1/100, less the few the other address holds the same: about 10486.
        EXPECT_GT(wrong, 9800u);
        EXPECT_LT(wrong, 11100u);
        EXPECT_EQ(held(0, truth.size()), truth);
    }
}

TEST_F(ContactsTest, TheSameSeedFlipsTheSameBytes)
{
    take(kOptionFlaky, "0.01,42");
    const std::vector<uint8_t> first = read_dump(0, 0x10000);
    take(kOptionFlaky, "0.01,42");
    EXPECT_EQ(read_dump(0, 0x10000), first);
    take(kOptionFlaky, "0.01,43");
    EXPECT_NE(read_dump(0, 0x10000), first);
}

} // namespace
