// The virtual reader on its own: which writes are commands, and what its files show.
#include "reader_options.h"
#include "model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace {

// A select-half sector with the CRC the reader expects (CRCs of the two select-half examples).
std::vector<uint8_t> select_sector(uint8_t half)
{
    // Bytes not set stay zero. The damage test below spoils the marker (byte 0), group (1),
    // parameter (3) or CRC (511) one at a time.
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0x5A;
    sector[1] = 0x0F;
    sector[2] = 0x04;
    sector[3] = half;
    sector[510] = half ? 0xD5 : 0xB0;
    sector[511] = half ? 0xBA : 0x2B;
    return sector;
}

class ReaderModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each byte is bits 16-23 of its address XOR bits 0-7, so 0x812345 holds 0x81 ^ 0x45.
        // Address bits 8-15 never change the byte.
        std::vector<uint8_t> image(kCartridgeSize);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i >> 16) ^ uint8_t(i);
        reader_load(reader, image);
    }

    void write_command(const std::vector<uint8_t>& bytes, uint64_t offset = 0)
    {
        reader_write(reader, ReaderFile::Command, bytes.data(), bytes.size(), offset, 0);
    }

    uint8_t dump_byte(uint32_t offset)
    {
        uint8_t byte = 0;
        EXPECT_EQ(reader_read(reader, ReaderFile::Dump, &byte, 1, offset, 0), 1u);
        return byte;
    }

    CartReader reader;
};

TEST_F(ReaderModelTest, DumpRomShowsTheSelectedHalf)
{
    write_command(select_sector(1));
    EXPECT_EQ(reader.half, 1);
    // In half 1, offset 0x12345 must read a byte with top part 0x81 and low part 0x45, as at
    // 0x800000 + 0x12345. In half 0 the top part is 0x01.
    EXPECT_EQ(dump_byte(0x12345), uint8_t(0x81 ^ 0x45));
    write_command(select_sector(0));
    EXPECT_EQ(dump_byte(0x12345), uint8_t(0x01 ^ 0x45));
}

TEST_F(ReaderModelTest, IgnoresWritesThatAreNotSealedCommandSectors)
{
    struct Damage {
        const char* name;
        size_t byte;
        uint8_t value;
    };
    for (const Damage& damage : {Damage{"marker", 0, 0x5B}, Damage{"group", 1, 0x0E},
                                 Damage{"parameter", 3, 0x03}, Damage{"crc", 511, 0xBB}}) {
        std::vector<uint8_t> sector = select_sector(1);
        sector[damage.byte] = damage.value;
        write_command(sector);
        // SetUp leaves half at 0, so a damaged sector that was carried out anyway would show as
        // half 1.
        EXPECT_EQ(reader.half, 0) << damage.name;
    }
    const std::vector<uint8_t> sector = select_sector(1);
    // A 511-byte write holds no whole sector. The offset-100 write below puts its sector off the
    // file's 512-byte boundaries.
    write_command(std::vector<uint8_t>(sector.begin(), sector.begin() + 511));
    write_command(sector, 100);   // not at a sector boundary of the file
    EXPECT_EQ(reader.half, 0);
    // The write is eight sectors that all start with the marker byte, yet every one must be
    // refused.
    write_command(std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(reader.half, 0);
}

TEST_F(ReaderModelTest, CarriesOutEverySectorOfAWriteInOrder)
{
    std::vector<uint8_t> bytes = select_sector(1);
    const std::vector<uint8_t> back = select_sector(0);
    bytes.insert(bytes.end(), back.begin(), back.end());
    // The third sector repeats the first, so the halves go 1, 0, 1. The command file logs the
    // whole 1536-byte write as a single traffic entry.
    bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 512);
    write_command(bytes);
    EXPECT_EQ(reader.half, 1);
    ASSERT_EQ(reader.traffic.size(), 1u);
    EXPECT_EQ(reader.traffic[0].bytes, bytes);
}

// On its disk the reader meets commands among the filesystem's own writes: a sector counts where
// it lies at a sector boundary of the disk, whatever the write it came in began with.
TEST_F(ReaderModelTest, OnTheDiskEverySealedSectorAtASectorBoundaryIsACommand)
{
    struct Case {
        const char* name;
        uint64_t disk_offset;   // where the write begins on the disk
        size_t at;              // where in the write the select-half sector lies
        bool sealed;
        bool carried_out;
    };
    const Case cases[] = {
        {"at a boundary", 0x3000, 1024, true, true},
        {"write begins inside a sector", 0x3000 + 256, 256, true, true},
        {"off the boundaries", 0x3000, 100, true, false},
        {"crc spoiled", 0x3000, 1024, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects to start with half 0 and an empty traffic log, so the image is loaded
        // again.
        SetUp();
        std::vector<uint8_t> write(4096, 0x5A);
        std::vector<uint8_t> sector = select_sector(1);
        sector[511] ^= c.sealed ? 0 : 1;
        // At disk offset 0x3000 + 256, the sector at 256 in the write lands on 0x3200, a boundary.
        // At 0x3000 with position 100 it lands on 0x3064, which is not a boundary.
        std::copy(sector.begin(), sector.end(), write.begin() + long(c.at));
        reader_write_disk(reader, write.data(), write.size(), c.disk_offset, 0);
        EXPECT_EQ(reader.half, c.carried_out ? 1 : 0);
        if (c.carried_out) {
            // On the disk, a command is logged as a command-file write at offset 0 that holds only
            // its own 512 bytes, not the surrounding write.
            ASSERT_EQ(reader.traffic.size(), 1u);
            EXPECT_EQ(reader.traffic[0].kind, TrafficEntry::CommandWrite);
            EXPECT_EQ(reader.traffic[0].file, ReaderFile::Command);
            EXPECT_EQ(reader.traffic[0].offset, 0u);
            EXPECT_EQ(reader.traffic[0].bytes, sector);
        } else {
            EXPECT_TRUE(reader.traffic.empty());
        }
    }
    // Two commands in one write are carried out in the order they lie.
    std::vector<uint8_t> both = select_sector(1);
    const std::vector<uint8_t> back = select_sector(0);
    both.insert(both.end(), back.begin(), back.end());
    // 0x7000 is a boundary, so both sectors count. The half goes to 1 and back to 0, and the disk
    // logs one traffic entry per sector.
    reader_write_disk(reader, both.data(), both.size(), 0x7000, 0);
    EXPECT_EQ(reader.half, 0);
    EXPECT_EQ(reader.traffic.size(), 2u);
}

// Before any half is chosen DUMP.ROM shows neither half but a filler no cartridge image holds.
TEST_F(ReaderModelTest, DumpRomShowsTheFillerUntilAHalfIsChosen)
{
    reader.half = kNoHalf;
    // This is one byte more than the 20 read, and it stays zero so EXPECT_STREQ finds the end.
    char bytes[21] = {};
    ASSERT_EQ(reader_read(reader, ReaderFile::Dump, reinterpret_cast<uint8_t*>(bytes), 20, 0x10, 0),
              20u);
    EXPECT_STREQ(bytes, "-NO HALF CHOSEN--NO ");
    // From 0x7FFFF1 only 15 bytes remain before DUMP.ROM ends at 0x800000. That offset lies one
    // past a 16-byte period of the filler, so the text starts at its second character.
    ASSERT_EQ(reader_read(reader, ReaderFile::Dump, reinterpret_cast<uint8_t*>(bytes), 20, 0x7FFFF1,
                          0),
              15u);
    EXPECT_EQ(std::string(bytes, 15), "NO HALF CHOSEN-");
    write_command(select_sector(1));
    EXPECT_EQ(dump_byte(0x12345), uint8_t(0x81 ^ 0x45));
}

TEST_F(ReaderModelTest, FilesEndWhereTheReaderSays)
{
    uint8_t bytes[8] = {};
    // A read running past the end is cut to the 3 bytes left, and a read at the end returns
    // nothing.
    EXPECT_EQ(reader_read(reader, ReaderFile::Dump, bytes, 8, kDumpFileSize - 3, 0), 3u);
    EXPECT_EQ(reader_read(reader, ReaderFile::Dump, bytes, 8, kDumpFileSize, 0), 0u);
    // The driver file holds SFC at kRecordOffset, and the label file is just 4 bytes: SFC and a
    // newline.
    EXPECT_EQ(reader_read(reader, ReaderFile::Driver, bytes, 3, kRecordOffset, 0), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "SFC");
    EXPECT_EQ(reader_read(reader, ReaderFile::Label, bytes, 8, 0, 0), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "SFC\n");
}

TEST(ReaderLoad, AShorterImageRepeatsToFillTheAddressSpace)
{
    CartReader reader;
    reader_load(reader, {1, 2, 3});
    EXPECT_EQ(reader.cartridge[0], 1);
    // The image repeats, so byte k holds image[k % 3], whose value here is 1 + k % 3.
    EXPECT_EQ(reader.cartridge[kCartridgeSize - 1], uint8_t(1 + (kCartridgeSize - 1) % 3));
}

TEST(DemoCartridge, NoTwoChunksAreAlike)
{
    const std::vector<uint8_t> image = demo_cartridge();
    ASSERT_EQ(image.size(), kCartridgeSize);
    std::vector<std::string> chunks;
    // The 64 KiB chunks are held as strings so they can be sorted. After sorting, any two equal
    // chunks would sit side by side for adjacent_find.
    for (size_t at = 0; at < image.size(); at += 0x10000)
        chunks.emplace_back(image.begin() + long(at), image.begin() + long(at + 0x10000));
    std::sort(chunks.begin(), chunks.end());
    EXPECT_EQ(std::adjacent_find(chunks.begin(), chunks.end()), chunks.end());
}

} // namespace

// ---- Dirty contacts ---------------------------------------------------------------------------

class ContactsTest : public ReaderModelTest {
protected:
    // Sets the reader's contacts as a program's --flaky or --stuck-bit would.
    int take(int code, const char* value)
    {
        GameOptions game;
        std::string mistake;
        // Each call uses a fresh GameOptions and copies only its contacts, so every take replaces
        // whatever an earlier one set. The mistake text is dropped, and the result (1 taken, -1
        // refused) is passed on.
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
        // This counts bytes the second read flipped the same way. With flips drawn afresh, about
        // 1049 × 0.001 / 8 ≈ 0.13 such bytes are expected.
        same_twice += difference != 0 && first[i] == second[i];
    }
    // 1048576 bytes at 1/1000: about 1049 flips, within a few standard deviations.
    EXPECT_GT(flipped, 900u);
    // One standard deviation is about sqrt(1048.6) ≈ 32, so the bounds sit roughly 4.6 deviations
    // on either side.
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
        // At rate 0.01, one standard deviation is about sqrt(10486 × 0.99) ≈ 102.
        EXPECT_LT(wrong, 11100u);
        EXPECT_EQ(held(0, truth.size()), truth);
    }
}

TEST_F(ContactsTest, TheSameSeedFlipsTheSameBytes)
{
    // Taking the option again restarts the flips from the seed, so the same seed serves the same
    // bytes. Seed 43 must change at least one of the roughly 655 flips expected in 64 KiB at 0.01.
    take(kOptionFlaky, "0.01,42");
    const std::vector<uint8_t> first = read_dump(0, 0x10000);
    take(kOptionFlaky, "0.01,42");
    EXPECT_EQ(read_dump(0, 0x10000), first);
    take(kOptionFlaky, "0.01,43");
    EXPECT_NE(read_dump(0, 0x10000), first);
}

// Numbers are read strictly: what is not plainly the number meant (a space, a sign, a hex or
// exponent form, a value beyond the range, however far) is refused, never read as something
// near it; and each option's mistake is told in its own words.
TEST(ContactOptions, ValuesThatWillNotDoAreRefusedEachInItsOwnOptionsWords)
{
    // 18446744073709551616 is 2^64, 18446744073709551619 is 2^64 + 3, and 4294967299 is 2^32 + 3.
    // A reading that wrapped at 64 or 32 bits would turn these into 0 or 3.
    const struct {
        int code;
        const char* name;
        std::vector<const char*> bad;
    } options[] = {
        {kOptionFlaky, "--flaky '",
         {"", "x", "-0.1", "1.5", "0.1,", "0.1,x", "0.1,-3", "0.1,2,3", "nan", "inf", " 0.1", "0.1 ", "+0.1",
          "0x0.1", "1e-3", "0.", ".", "0.1, 3", "0.1,+3", "0.1,0x10", "0.1,18446744073709551616",
          "0.1,99999999999999999999"}},
        {kOptionStuckBit, "--stuck-bit '", {"", "8", "-1", "3x", " 3", "3 ", "+3", "0x3", "3.0", "18446744073709551619"}},
        {kOptionFlakyAddress, "--flaky-address '",
         {"", "3", "3,", "24,0.1", "-1,0.1", "x,0.1", "3,1.5", "3,0.1,", "3,0.1,-2", "3;0.1", " 3,0.1", "3, 0.1",
          "0x3,0.1", "4294967299,0.1", "3,0x0.1"}},
    };
    for (const auto& option : options) {
        for (const char* bad : option.bad) {
            GameOptions game;
            std::string mistake;
            EXPECT_EQ(take_game_option(game, option.code, bad, &mistake), -1) << option.name << bad;
            // rfind from position 0 matches only at the start, so this checks that the mistake
            // begins with the option's name and the refused value in quotes.
            EXPECT_EQ(mistake.rfind(std::string(option.name) + bad + "'", 0), 0u) << mistake;
        }
    }
    // The whole range is still taken, to its ends.
    const struct {
        int code;
        const char* value;
    } good[] = {
        {kOptionFlaky, "0"}, {kOptionFlaky, "1"}, {kOptionFlaky, ".5"}, {kOptionFlaky, "0.0003,18446744073709551615"},
        {kOptionStuckBit, "0"}, {kOptionStuckBit, "7"}, {kOptionStuckBit, "07"},
        {kOptionFlakyAddress, "23,1,0"}, {kOptionFlakyAddress, "0,0.01"},
    };
    for (const auto& option : good) {
        GameOptions game;
        std::string mistake;
        EXPECT_EQ(take_game_option(game, option.code, option.value, &mistake), 1) << option.value;
    }
    GameOptions game;
    std::string mistake;
    // kOptionMap is taken too. 'h' with no value gives 0, meaning neither taken nor refused.
    EXPECT_EQ(take_game_option(game, kOptionMap, "hirom", &mistake), 1);
    EXPECT_EQ(take_game_option(game, 'h', nullptr, &mistake), 0);
}
