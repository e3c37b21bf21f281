// The reader's files held open for a helper program's run: one open of each for all its reads and
// commands, each command at the reader before the read after it, and after a failed transfer the
// file opened again only when it is still the one the run began with.
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRead = 4096;

// Opens of one of the reader's files (Open for DUMP.ROM, Create for CMD.CMD) since the last reset.
long opens_of(HostOp op, const char* name)
{
    const std::vector<std::string>& calls = virtual_host_calls(op);
    return std::count_if(calls.begin(), calls.end(),
                         [name](const std::string& path) { return path.ends_with(name); });
}

class HeldFilesTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        std::string why;
        ASSERT_TRUE(take_reader_quietly("E:", &why)) << why;
    }

    // Whether the read of address gives the bytes the cartridge holds there.
    bool reads_right(CartAddress address)
    {
        return cart_read(address, kRead) == kRead &&
               std::equal(read_buffer, read_buffer + kRead, demo_image().begin() + address);
    }
};

// Reads in both halves, each after the select-half command it needs: every command reaches the
// reader before the read that depends on it, and each file is opened once for all of them.
TEST_F(HeldFilesTest, OneOpenOfEachFileServesTheWholeRun)
{
    for (const CartAddress address : {0x000000, 0x812000, 0x004000, 0xFF0000, 0x7FF000})
        EXPECT_TRUE(reads_right(address)) << address;
    EXPECT_EQ(traffic(TrafficEntry::CommandWrite).size(), 5u);
    EXPECT_EQ(opens_of(HostOp::Open, "DUMP.ROM"), 1);
    EXPECT_EQ(opens_of(HostOp::Create, "CMD.CMD"), 1);
}

// Without the hold (tavo's own dump, which takes the reader its own way) each read opens the file.
TEST_F(HeldFilesTest, LetGoEachReadOpensItsFileAgain)
{
    let_go_reader_files();
    for (const CartAddress address : {0x000000, 0x004000, 0x008000})
        EXPECT_TRUE(reads_right(address)) << address;
    EXPECT_EQ(opens_of(HostOp::Open, "DUMP.ROM"), 3);
}

struct FailureCase {
    const char* name;
    // What happens after the first read: a transfer failing once, or another reader in place.
    void (*happen)(CartReader& other);
    bool later_reads_right;   // whether the reads after the failed one give the cartridge's bytes,
                              // or else fail
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HeldFilesFailureTest : public HeldFilesTest, public testing::WithParamInterface<FailureCase> {
protected:
    CartReader other;
};

// A failed read or command closes its file; the next one opens it again and goes on when it is the
// same file. A reader swapped mid-run is caught even though the new one answers: its files are
// not the ones the run began with.
TEST_P(HeldFilesFailureTest, AFailureOpensTheFileAgainOnlyWhenItIsTheSame)
{
    const FailureCase& c = GetParam();
    ASSERT_TRUE(reads_right(0x008000));
    reader_load(other, std::vector<uint8_t>(kCartridgeSize, 0x5A));
    c.happen(other);
    // The read (and for the upper half, its command) where it happens fails.
    EXPECT_FALSE(reads_right(0x810000));
    for (const CartAddress address : {0x820000, 0x830000}) {
        if (c.later_reads_right)
            EXPECT_TRUE(reads_right(address)) << address;
        else
            EXPECT_EQ(cart_read(address, kRead), 0) << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HeldFilesFailureTest,
    testing::Values(
        FailureCase{"ReadFailsOnce", [](CartReader&) {
                        virtual_host_fail(HostOp::Read, virtual_host_count(HostOp::Read) + 1, false);
                    }, true},
        FailureCase{"CommandFailsOnce", [](CartReader&) {
                        virtual_host_fail(HostOp::Write, virtual_host_count(HostOp::Write) + 1, false);
                    }, true},
        FailureCase{"AnotherReaderInItsPlace", [](CartReader& other) { virtual_drive('E').reader = &other; },
                    false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
