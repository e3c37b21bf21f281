// Voting whole dumps of one cartridge: which value a byte takes and whether it settles, whatever
// order the dumps come in, the record the report reads, and dumps that are noise; and loading
// dump files, where one file given twice is refused however it is reached.
#include "bus.h"
#include "dumps.h"
#include "mend.h"
#include "read_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The addresses a record's set holds, lowest first.
std::vector<uint32_t> addresses_of(const AddressSet& set)
{
    uint32_t runs = 0;
    std::vector<uint32_t> addresses;
    for (const BusRange& run : address_runs(set, kMostListed, &runs))
        for (uint32_t k = 0; k < run.length; ++k)
            addresses.push_back(run.address + k);
    return addresses;
}

struct Column {
    std::vector<uint8_t> reads;   // one byte of each dump, in the order the dumps were given
    uint8_t value;
    bool settled;
};

// A byte settles on the value no other comes as often, in three dumps or in half of them and
// two at the least; a tie never settles and takes the earlier dump's value; being first to three
// does not win, whatever the order.
const Column columns[] = {
    {{0x41, 0x40}, 0x41, false},
    {{0x41, 0x41, 0x40}, 0x41, true},
    {{0x40, 0x41, 0x41}, 0x41, true},
    {{0x41, 0x40, 0x42}, 0x41, false},
    {{0x40, 0x40, 0x41, 0x41}, 0x40, false},
    {{0x41, 0x40, 0x40, 0x40}, 0x40, true},
    {{0x42, 0x41, 0x40, 0x41}, 0x41, true},
    {{0x42, 0x41, 0x40, 0x41, 0x43}, 0x41, false},
    {{0x07, 0x07, 0x05, 0x06, 0x05, 0x07, 0x04}, 0x07, true},
    {{0x07, 0x07, 0x07, 0x05, 0x05, 0x05, 0x05}, 0x05, true},
    {{0x07, 0x07, 0x07, 0x05, 0x05, 0x05, 0x06}, 0x07, false},
};

TEST(DumpsTest, EachByteTakesTheValueMostDumpsHold)
{
    for (const Column& column : columns) {
        SCOPED_TRACE("dumps " + std::to_string(column.reads.size()) + ", first " + std::to_string(column.reads[0]));
        const int count = int(column.reads.size());
        // Each dump a run of four bytes: the column's byte at 1, the rest agreeing.
        std::vector<std::vector<uint8_t>> dumps(size_t(count), {0x10, 0, 0x12, 0x13});
        std::vector<const uint8_t*> reads;
        for (int d = 0; d < count; ++d) {
            dumps[size_t(d)][1] = column.reads[size_t(d)];
            reads.push_back(dumps[size_t(d)].data());
        }
        DirectRead record;
        uint8_t voted[4];
        ASSERT_TRUE(vote_dumps(record, reads.data(), count, 0xC20000, 4, voted));
        EXPECT_EQ(voted[0], 0x10);
        EXPECT_EQ(voted[1], column.value);
        EXPECT_EQ(voted[3], 0x13);
        EXPECT_EQ(addresses_of(record.unsteady), std::vector<uint32_t>{0xC20001});
        EXPECT_EQ(addresses_of(record.unsettled), column.settled ? std::vector<uint32_t>{} : std::vector<uint32_t>{0xC20001});
    }
}

// The record reads as a direct read's: merged ranges, the data lines that differ from the vote,
// every byte read twice, and how many dumps.
TEST(DumpsTest, TheRecordSaysWhereTheDumpsDiffer)
{
    std::vector<uint8_t> first(0x100, 0x55), second(first), third(first);
    second[0x10] ^= 0x01;
    second[0x11] ^= 0x01;
    third[0x80] ^= 0x20;
    const uint8_t* reads[] = {first.data(), second.data(), third.data()};
    DirectRead record;
    std::vector<uint8_t> voted(0x100);
    ASSERT_TRUE(vote_dumps(record, reads, 3, 0x208000, 0x100, voted.data()));
    EXPECT_EQ(voted, first);
    const ReadCheck check = dumps_check(record, 3);
    EXPECT_EQ(check.dumps, 3u);
    EXPECT_EQ(check.reads, 3);
    EXPECT_EQ(check.bytes_served, 0u);
    EXPECT_EQ(check.unsteady_bytes, 3u);
    ASSERT_EQ(check.unsteady_ranges.size(), 2u);
    EXPECT_EQ(check.unsteady_ranges[0].address, 0x208010u);
    EXPECT_EQ(check.unsteady_ranges[0].length, 2u);
    EXPECT_EQ(check.unsteady_ranges[1].address, 0x208080u);
    ASSERT_EQ(check.flipped_lines.size(), 2u);
    EXPECT_EQ(check.flipped_lines[0].line, 0);
    EXPECT_EQ(check.flipped_lines[1].line, 5);
    EXPECT_TRUE(check.unsettled.empty());
}

// Dumps that differ in more than one byte in 64 are noise: the vote stops there rather than record
// megabytes, and says so.
TEST(DumpsTest, DumpsThatDifferEverywhereAreNoise)
{
    constexpr uint32_t kLength = kBusSize / 4;
    std::vector<uint8_t> first(kLength, 0x00), second(kLength);
    for (uint32_t i = 0; i < kLength; ++i)
        second[i] = uint8_t(i % 3 ? 0x00 : 0xFF);
    const uint8_t* reads[] = {first.data(), second.data()};
    DirectRead record;
    std::vector<uint8_t> voted(kLength);
    EXPECT_FALSE(vote_dumps(record, reads, 2, 0, kLength, voted.data()));
    EXPECT_LE(record.unsteady.count, kBusSize / 64 + 1);

    // Just below the bound the vote goes on.
    for (uint32_t i = 0; i < kLength; ++i)
        second[i] = uint8_t(i % 32 ? 0x00 : 0xFF);
    DirectRead below;
    EXPECT_TRUE(vote_dumps(below, reads, 2, 0, kLength, voted.data()));
    EXPECT_EQ(below.unsteady.count, kLength / 32);
}


// Dump files are read whole or refused by name: one that is missing or not a whole dump by its
// size names itself.
TEST(DumpsTest, ADumpThatIsNoneIsRefusedByName)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tavo-dumps-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string a = (folder / "a.sfc").string();
    const std::string b = (folder / "b.sfc").string();
    const std::string shorter = (folder / "short.sfc").string();
    const std::string missing = (folder / "missing.sfc").string();
    for (const auto& [path, size] : {std::pair{a, kBusSize}, {b, kBusSize}, {shorter, kBusSize - 1}}) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        fs::resize_file(path, size);
    }

    struct Case {
        const char* name;
        std::vector<const char*> paths;
        DumpsLoaded result;
        int dump;   // index in paths of the dump named, -1 for none
    };
    const Case cases[] = {
        {"two files", {a.c_str(), b.c_str()}, DumpsLoaded::Whole, -1},
        {"missing", {a.c_str(), missing.c_str()}, DumpsLoaded::NotADump, 1},
        {"one byte short", {shorter.c_str(), a.c_str()}, DumpsLoaded::NotADump, 0},
    };
    std::vector<uint8_t> bus(kBusSize, 0xAA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectRead record;
        const DumpsLoad load = load_dumps(c.paths, bus.data(), record);
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.dump, c.dump < 0 ? nullptr : c.paths[size_t(c.dump)]);
        if (c.result == DumpsLoaded::Whole) {
            EXPECT_EQ(bus[kBusSize - 1], 0x00);
        }
    }
    fs::remove_all(folder);
}

} // namespace
