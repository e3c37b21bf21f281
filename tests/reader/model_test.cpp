// The virtual reader on its own: which writes are commands, and what its files show.
#include "model.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A select-half sector with the CRC the reader expects (CRCs of the two select-half examples).
std::vector<uint8_t> select_sector(uint8_t half)
{
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0x5A;
    sector[1] = 0x0F;
    sector[2] = 0x04;
    sector[3] = half;
    sector[510] = half ? 0xD5 : 0xB0;
    sector[511] = half ? 0xBA : 0x2B;
    return sector;
}

TEST_F(ReaderModelTest, DumpRomShowsTheSelectedHalf)
{
    write_command(select_sector(1));
    EXPECT_EQ(reader.half, 1);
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
        EXPECT_EQ(reader.half, 0) << damage.name;
    }
    const std::vector<uint8_t> sector = select_sector(1);
    write_command(std::vector<uint8_t>(sector.begin(), sector.begin() + 511));
    write_command(sector, 100);   // not at a sector boundary of the file
    EXPECT_EQ(reader.half, 0);
    write_command(std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(reader.half, 0);
}

TEST_F(ReaderModelTest, CarriesOutEverySectorOfAWriteInOrder)
{
    std::vector<uint8_t> bytes = select_sector(1);
    const std::vector<uint8_t> back = select_sector(0);
    bytes.insert(bytes.end(), back.begin(), back.end());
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
        SetUp();
        std::vector<uint8_t> write(4096, 0x5A);
        std::vector<uint8_t> sector = select_sector(1);
        sector[511] ^= c.sealed ? 0 : 1;
        std::copy(sector.begin(), sector.end(), write.begin() + long(c.at));
        reader_write_disk(reader, write.data(), write.size(), c.disk_offset, 0);
        EXPECT_EQ(reader.half, c.carried_out ? 1 : 0);
        if (c.carried_out) {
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
    reader_write_disk(reader, both.data(), both.size(), 0x7000, 0);
    EXPECT_EQ(reader.half, 0);
    EXPECT_EQ(reader.traffic.size(), 2u);
}

// Before any half is chosen DUMP.ROM shows neither half but a filler no cartridge image holds.
TEST_F(ReaderModelTest, DumpRomShowsTheFillerUntilAHalfIsChosen)
{
    reader.half = kNoHalf;
    char bytes[21] = {};
    ASSERT_EQ(reader_read(reader, ReaderFile::Dump, reinterpret_cast<uint8_t*>(bytes), 20, 0x10, 0),
              20u);
    EXPECT_STREQ(bytes, "-NO HALF CHOSEN--NO ");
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
    EXPECT_EQ(reader_read(reader, ReaderFile::Dump, bytes, 8, kDumpFileSize - 3, 0), 3u);
    EXPECT_EQ(reader_read(reader, ReaderFile::Dump, bytes, 8, kDumpFileSize, 0), 0u);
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
    EXPECT_EQ(reader.cartridge[kCartridgeSize - 1], uint8_t(1 + (kCartridgeSize - 1) % 3));
}

TEST(DemoCartridge, NoTwoChunksAreAlike)
{
    const std::vector<uint8_t> image = demo_cartridge();
    ASSERT_EQ(image.size(), kCartridgeSize);
    std::vector<std::string> chunks;
    for (size_t at = 0; at < image.size(); at += 0x10000)
        chunks.emplace_back(image.begin() + long(at), image.begin() + long(at + 0x10000));
    std::sort(chunks.begin(), chunks.end());
    EXPECT_EQ(std::adjacent_find(chunks.begin(), chunks.end()), chunks.end());
}

} // namespace
