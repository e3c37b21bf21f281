// Batches of byte writes and the two block writes: their sectors byte for byte as the reader
// receives them, and what the calls do when no buffer can be had.
#include "reader_fixture.h"

#include <algorithm>
#include <climits>

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_ASAN 1
#endif
#endif

#ifdef TAVO_ASAN
// Exhausted memory on demand: AddressSanitizer refuses any single allocation above 64 MiB and hands
// back nullptr instead of ending the run, as an exhausted allocator would.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}
#endif

namespace {

// A block-write sector as the reader must receive it: marker, layout and CRC.
std::vector<uint8_t> block_sector(uint8_t opcode, uint32_t address, const uint8_t* data, size_t n)
{
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0x5A;
    sector[1] = 0x0F;
    sector[2] = opcode;
    sector[4] = uint8_t(address);
    sector[5] = uint8_t(address >> 8);
    sector[6] = uint8_t(address >> 16);
    sector[8] = uint8_t(n);
    sector[9] = uint8_t(n >> 8);
    std::copy_n(data, n, sector.begin() + 12);
    const uint16_t crc = xmodem_crc(sector.data(), 510);
    sector[510] = uint8_t(crc >> 8);
    sector[511] = uint8_t(crc);
    return sector;
}

// The two block writes are built alike apart from their opcode.
struct BlockWriter {
    const char* name;
    void (*write)(CartAddress, const uint8_t*, int32_t);
    uint8_t opcode;
};
const BlockWriter kBlockWriters[] = {{"block_write_5", block_write_5, 5},
                                     {"block_write_6", block_write_6, 6}};

// Full of bytes equal to the marker and the group byte, which travel as they are.
std::vector<uint8_t> payload(size_t count)
{
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = i % 3 == 0 ? 0x5A : i % 3 == 1 ? 0x0F : uint8_t(i);
    return data;
}

// n bytes of a write from offset on.
std::vector<uint8_t> bytes_at(const std::vector<uint8_t>& bytes, size_t offset, size_t n)
{
    return {bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + n)};
}

// Every sector of a write ends in the CRC of the bytes before it, so each checks to zero.
void expect_sealed_sectors(const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(bytes.size() % 512, 0u);
    for (size_t offset = 0; offset < bytes.size(); offset += 512)
        EXPECT_EQ(xmodem_crc(bytes.data() + offset, 512), 0) << "sector at " << offset;
}

using MultiSectorTest = ReaderTest;

TEST_F(MultiSectorTest, ByteWriteBatchGoesOutAsOneWriteInArrayOrder)
{
    const CartAddress addresses[] = {0x000000, 0x12345678, 0xFFFFFF};
    const uint8_t values[] = {0x5A, 0x0F, 0xC3};
    std::memset(&command_sector, 0xA5, sizeof command_sector);
    const CommandSector before = command_sector;

    EXPECT_TRUE(cart_write_bytes(addresses, values, 3));
    EXPECT_TRUE(cart_write_bytes(addresses, values, 0));

    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 2u);
    const std::vector<uint8_t>& batch = writes[0].bytes;
    ASSERT_EQ(batch.size(), 3u * 512);
    EXPECT_EQ(bytes_at(batch, 0, 8),
              (std::vector<uint8_t>{0x5A, 0x0F, 0x03, 0x00, 0x00, 0x00, 0x00, 0x5A}));
    // bits above 23 of the address are dropped
    EXPECT_EQ(bytes_at(batch, 512, 8),
              (std::vector<uint8_t>{0x5A, 0x0F, 0x03, 0x78, 0x56, 0x34, 0x00, 0x0F}));
    EXPECT_EQ(bytes_at(batch, 1024, 8),
              (std::vector<uint8_t>{0x5A, 0x0F, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xC3}));
    for (size_t offset : {0u, 512u, 1024u})
        EXPECT_EQ(bytes_at(batch, offset + 8, 502), std::vector<uint8_t>(502, 0));
    expect_sealed_sectors(batch);
    EXPECT_TRUE(writes[1].bytes.empty());   // CMD.CMD created or truncated all the same
    EXPECT_EQ(0, std::memcmp(&command_sector, &before, sizeof before));
}

// The documented block writes of 480, 481 and 0 bytes, for both opcodes.
TEST_F(MultiSectorTest, BlockWritesCarry480BytesASectorAtAddresses480Apart)
{
    const std::vector<uint8_t> data = payload(481);
    for (const BlockWriter& writer : kBlockWriters) {
        SCOPED_TRACE(writer.name);
        reader.traffic.clear();
        writer.write(0x123456, data.data(), 480);
        writer.write(0x123456, data.data(), 481);
        writer.write(0x123456, data.data(), 0);

        const auto writes = traffic(TrafficEntry::CommandWrite);
        ASSERT_EQ(writes.size(), 3u);
        const std::vector<uint8_t> head_of_480 = {0x5A, 0x0F, writer.opcode, 0x00, 0x56, 0x34,
                                                  0x12, 0x00, 0xE0, 0x01, 0x00, 0x00};
        // 480 bytes: one sector and no more, its length E0 01
        const std::vector<uint8_t>& full = writes[0].bytes;
        ASSERT_EQ(full.size(), 512u);
        EXPECT_EQ(bytes_at(full, 0, 12), head_of_480);
        // the payload travels as it is, bytes equal to the marker and the group among them
        EXPECT_EQ(full[12], 0x5A);
        EXPECT_EQ(full[13], 0x0F);
        EXPECT_EQ(bytes_at(full, 12, 480), bytes_at(data, 0, 480));
        expect_sealed_sectors(full);

        // 481 bytes: 480 at the address, then 1 at the address plus 480
        const std::vector<uint8_t>& two = writes[1].bytes;
        ASSERT_EQ(two.size(), 1024u);
        EXPECT_EQ(bytes_at(two, 0, 12), head_of_480);
        EXPECT_EQ(bytes_at(two, 12, 480), bytes_at(data, 0, 480));
        EXPECT_EQ(bytes_at(two, 512, 12), (std::vector<uint8_t>{0x5A, 0x0F, writer.opcode, 0x00,
                                                                0x36, 0x36, 0x12, 0x00, 0x01,
                                                                0x00, 0x00, 0x00}));
        EXPECT_EQ(two[512 + 12], data[480]);
        EXPECT_EQ(bytes_at(two, 512 + 13, 497), std::vector<uint8_t>(497, 0));
        expect_sealed_sectors(two);

        // 0 bytes: CMD.CMD is still created or truncated, with nothing written
        EXPECT_TRUE(writes[2].bytes.empty());
    }
}

struct BlockCase {
    const char* name;
    CartAddress address;
    int32_t count;
    std::vector<uint32_t> sector_addresses;   // of each sector sent, 480 data bytes apart
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockWriteTest : public ReaderTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockWriteTest, SendsOneWriteOfSectorsOf480Bytes)
{
    const BlockCase& c = GetParam();
    const std::vector<uint8_t> data = payload(size_t(c.count));
    for (const BlockWriter& writer : kBlockWriters) {
        SCOPED_TRACE(writer.name);
        reader.traffic.clear();
        writer.write(c.address, data.data(), c.count);

        std::vector<uint8_t> expected;
        for (size_t s = 0; s < c.sector_addresses.size(); ++s) {
            const size_t from = s * 480;
            const size_t n = std::min<size_t>(480, data.size() - from);
            const std::vector<uint8_t> sector =
                block_sector(writer.opcode, c.sector_addresses[s], data.data() + from, n);
            expected.insert(expected.end(), sector.begin(), sector.end());
        }
        const auto writes = traffic(TrafficEntry::CommandWrite);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].bytes, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockWriteTest,
    testing::Values(BlockCase{"OnlyTheLastSectorShort", 0x123456, 1000,
                              {0x123456, 0x123636, 0x123816}},
                    // bits above 23 are dropped and the address wraps round the 24-bit space
                    BlockCase{"AddressWrapsWithin24Bits", 0x7FFFFF00, 961,
                              {0xFFFF00, 0x0000E0, 0x0002C0}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The arrays are never read: the calls must give up before they touch them.
const CartAddress kUnreadAddresses[1] = {};
const uint8_t kUnreadBytes[1] = {};

// A call that refuses returns false where it tells whether the bytes went (sent), and prints
// what it prints then.
struct Call {
    const char* name;
    bool (*send)(int32_t count);
    int32_t count_needing_128_mib;
    const char* printed;
};

const Call kCalls[] = {
    {"cart_write_bytes", [](int32_t count) { return cart_write_bytes(kUnreadAddresses, kUnreadBytes, count); },
     0x40000, ""},
    {"block_write_5", [](int32_t count) { block_write_5(0, kUnreadBytes, count); return false; }, 0x40000 * 480,
     "error new buffer\n"},
    {"block_write_6", [](int32_t count) { block_write_6(0, kUnreadBytes, count); return false; }, 0x40000 * 480,
     "error new buffer\n"},
};

void expect_refused(const Call& call, int32_t count)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(call.send(count)) << call.name << " of " << count;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), call.printed) << call.name << " of " << count;
}

TEST_F(MultiSectorTest, CountsNoSingleWriteCanCarryAreRefusedWithoutSending)
{
    for (const Call& call : kCalls) {
        for (int32_t count : {INT32_MAX, -1})
            expect_refused(call, count);
    }
    EXPECT_EQ(virtual_host_count(HostOp::Create), 0);
    EXPECT_TRUE(reader.traffic.empty());
}

// A batch the reader's drive did not take is told to the caller, whose read back judges it.
TEST_F(MultiSectorTest, AByteWriteBatchTheDriveDidNotTakeReturnsFalse)
{
    const CartAddress addresses[] = {0x8000, 0x8001};
    const uint8_t values[] = {1, 2};
    virtual_host_fail(HostOp::Write, 1, false);
    EXPECT_FALSE(cart_write_bytes(addresses, values, 2));
    EXPECT_TRUE(cart_write_bytes(addresses, values, 2));
}

TEST_F(MultiSectorTest, ExhaustedMemoryIsReportedWithoutSending)
{
#ifndef TAVO_ASAN
    GTEST_SKIP() << "only AddressSanitizer's allocator can be made to refuse on demand";
#endif
    for (const Call& call : kCalls)
        expect_refused(call, call.count_needing_128_mib);
    EXPECT_EQ(virtual_host_count(HostOp::Create), 0);
    EXPECT_TRUE(reader.traffic.empty());
}

} // namespace
