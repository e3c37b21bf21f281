// Mending unsteady reads: the majority rule that settles a byte, and the set of unsteady
// addresses the record lists.
#include "bus.h"
#include "mend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A value settles when it comes three times more than any other: reads against it count as
// much as reads for it, so that a bit flipped alike three times cannot outvote the true byte.
TEST(Majority, AValueSettlesThreeReadsAheadOfEveryOther)
{
    struct Case {
        std::vector<uint8_t> reads;
        uint8_t value;
        bool settled;
    };
    const Case cases[] = {
        {{5, 5}, 5, true},                     // two reads that agree
        {{5, 5, 5}, 5, true},
        {{5, 4, 5, 5, 5}, 5, true},            // one stray read: three ahead
        {{5, 4, 5, 5}, 5, false},              // only two ahead
        {{5, 4, 4, 5, 4}, 4, false},           // three of five, two against: no proof
        {{5, 4, 4, 4, 5}, 4, false},           // one bit flipped alike in three reads in a row
        {{5, 4, 4, 4, 5, 5, 5}, 5, false},     // four against three: one ahead
        {{5, 4, 6, 5, 5, 7, 5}, 5, true},      // strays of different values: each alone against it
        {{5, 4, 4, 5, 4, 4, 4}, 4, true},      // five against two
        {{1, 2, 3, 1, 2, 3, 4}, 1, false},     // no lead: the first to lead is the most frequent
        {{7, 6, 6, 9, 7, 9, 8}, 6, false},     // a tie goes to the first to reach the top count
        {{5, 4}, 5, false},                    // two reads that differ settle nothing
    };
    for (const Case& c : cases) {
        const Vote vote = majority(c.reads.data(), int(c.reads.size()));
        EXPECT_EQ(vote.value, c.value) << testing::PrintToString(c.reads);
        EXPECT_EQ(vote.settled, c.settled) << testing::PrintToString(c.reads);
    }
}

// Bytes read unsteadily everywhere: the record lists the first kMostListed ranges and counts them
// all, adjacent bytes merged.
TEST(AddressSet, RunsAreMergedListedUpToTheMostAndCounted)
{
    AddressSet set;
    for (const uint32_t address : {0x008001u, 0x008000u, 0x008002u, 0x00FFFFu, 0x010000u, 0xFFFFFFu, 0x008000u})
        address_set_add(set, address);
    EXPECT_EQ(set.count, 6u);
    uint32_t total = 0;
    const std::vector<BusRange> runs = address_runs(set, 2, &total);
    EXPECT_EQ(total, 3u);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].address, 0x008000u);
    EXPECT_EQ(runs[0].length, 3u);
    EXPECT_EQ(runs[1].address, 0x00FFFFu);
    EXPECT_EQ(runs[1].length, 2u);
    EXPECT_EQ(address_runs(set, 10, &total).back().address, 0xFFFFFFu);
}

} // namespace
