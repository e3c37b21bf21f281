// Batches of byte writes and the two block writes: their sectors byte for byte as the reader
// receives them, and what the calls do when no buffer can be had.
#include "reader_fixture.h"

#include <algorithm>
#include <climits>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when AddressSanitizer is built in; the macro set here is what
// lets ExhaustedMemoryIsReportedWithoutSending run instead of being skipped.
#define TAVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature instead, so both compilers end up with the
// same TAVO_ASAN.
#define TAVO_ASAN 1
#endif
#endif

#ifdef TAVO_ASAN
// Exhausted memory on demand: AddressSanitizer refuses any single allocation above 64 MiB and hands
// back nullptr instead of ending the run, as an exhausted allocator would.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer reads these options at start-up: any single request above 64 MiB then
    // yields nullptr rather than an abort. The 128 MiB buffers asked for below fail this way,
    // while every smaller allocation in the run still succeeds.
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}
#endif

namespace {

// CRC-16/XMODEM from its definition: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t xmodem(const uint8_t* bytes, size_t length)
{
    // Bit-serial form, most significant bit first: each byte enters the high half of the register,
    // then eight shifts follow, each folding in 0x1021 when a set top bit falls out. "123456789"
    // gives 0x31C3, which the first test checks.
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // The shift binds tighter than the XOR, so the byte goes into bits 8 to 15 before it meets
        // the register.
        crc = uint16_t(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Marker and CRC added, as the reader must receive the sector.
std::vector<uint8_t> sealed(std::vector<uint8_t> sector)
{
    // The CRC covers bytes 0 to 509, the marker included, so every other byte must be filled in
    // before sealing. The CRC is stored high byte first.
    sector[0] = 0x5A;
    const uint16_t crc = xmodem(sector.data(), 510);
    sector[510] = uint8_t(crc >> 8);
    sector[511] = uint8_t(crc);
    return sector;
}

// The byte-write sector the reader must get: group 0x0F, opcode 3, the address in bytes 3 to 5 low
// byte first, and the value in byte 7. The uint8_t casts keep only 24 bits, so 0x12345678 travels
// as 78 56 34.
std::vector<uint8_t> byte_write_sector(uint32_t address, uint8_t value)
{
    std::vector<uint8_t> sector(512, 0);
    sector[1] = 0x0F;
    sector[2] = 0x03;
    sector[3] = uint8_t(address);
    sector[4] = uint8_t(address >> 8);
    sector[5] = uint8_t(address >> 16);
    sector[7] = value;
    return sealed(sector);
}

// The block layout differs from the byte write's: the address sits one byte later, in 4 to 6. The
// count goes in 8 and 9, low byte first, and the data starts at 12. At most 480 bytes end at 491,
// clear of the CRC at 510. For 480 = 0x01E0, byte 8 is E0 and byte 9 is 01.
std::vector<uint8_t> block_sector(uint8_t opcode, uint32_t address, const uint8_t* data, size_t n)
{
    std::vector<uint8_t> sector(512, 0);
    sector[1] = 0x0F;
    sector[2] = opcode;
    sector[4] = uint8_t(address);
    sector[5] = uint8_t(address >> 8);
    sector[6] = uint8_t(address >> 16);
    sector[8] = uint8_t(n);
    sector[9] = uint8_t(n >> 8);
    std::copy_n(data, n, sector.begin() + 12);
    return sealed(sector);
}

// Full of bytes equal to the marker and the group byte, which travel as they are.
std::vector<uint8_t> payload(size_t count)
{
    // Every third byte is the marker and the next the group byte. A sender that escaped or
    // searched for them would give sectors that differ from the expected ones.
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = i % 3 == 0 ? 0x5A : i % 3 == 1 ? 0x0F : uint8_t(i);
    return data;
}

// Checks the test's own helpers against fixed values before the other tests trust them: the CRC's
// check value, the select-half-0 sector's CRC bytes B0 2B, and the count field for a full 480-byte
// block.
TEST(ExpectedSectors, AgreeWithTheDocumentedExamples)
{
    EXPECT_EQ(xmodem(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
    std::vector<uint8_t> select_half_0(512, 0);
    select_half_0[1] = 0x0F;
    select_half_0[2] = 0x04;
    const std::vector<uint8_t> sector = sealed(select_half_0);
    EXPECT_EQ(sector[510], 0xB0);
    EXPECT_EQ(sector[511], 0x2B);
    const std::vector<uint8_t> data = payload(480);
    const std::vector<uint8_t> full = block_sector(5, 0, data.data(), data.size());
    EXPECT_EQ(full[8], 0xE0);
    EXPECT_EQ(full[9], 0x01);
}

using MultiSectorTest = ReaderTest;

TEST_F(MultiSectorTest, ByteWriteBatchGoesOutAsOneWriteInArrayOrder)
{
    const CartAddress addresses[] = {0x000000, 0x12345678, 0xFFFFFF};
    const uint8_t values[] = {0x5A, 0x0F, 0xC3};
    // command_sector is filled with a pattern so that any use of it by the batch shows up in the
    // comparison at the end. The batch must build its own buffer and leave this one alone.
    std::memset(&command_sector, 0xA5, sizeof command_sector);
    const CommandSector before = command_sector;

    cart_write_bytes(addresses, values, 3);
    // A count of zero still makes one write, with no bytes, as the second traffic entry shows.
    cart_write_bytes(addresses, values, 0);

    std::vector<uint8_t> expected;
    // The second address 0x12345678 is expected as 0x345678: only its low 24 bits reach the
    // reader.
    for (const auto& sector : {byte_write_sector(0x000000, 0x5A), byte_write_sector(0x345678, 0x0F),
                               byte_write_sector(0xFFFFFF, 0xC3)})
        expected.insert(expected.end(), sector.begin(), sector.end());
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, expected);
    EXPECT_TRUE(writes[1].bytes.empty());   // CMD.CMD created or truncated all the same
    EXPECT_EQ(0, std::memcmp(&command_sector, &before, sizeof before));
}

struct BlockCase {
    const char* name;
    CartAddress address;
    int32_t count;
    // With 480 = 0x1E0 data bytes per sector, a second sector starts at 0x123456 + 0x1E0 =
    // 0x123636.
    std::vector<uint32_t> sector_addresses;   // of each sector sent, 480 data bytes apart
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockWriteTest : public ReaderTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockWriteTest, SendsOneWriteOfSectorsOf480Bytes)
{
    // Both block writers take each case and must give the same sectors, differing only in the
    // opcode byte.
    struct Writer {
        const char* name;
        void (*write)(CartAddress, const uint8_t*, int32_t);
        uint8_t opcode;
    };
    const BlockCase& c = GetParam();
    const std::vector<uint8_t> data = payload(size_t(c.count));
    for (const Writer& writer : {Writer{"block_write_5", block_write_5, 5},
                                 Writer{"block_write_6", block_write_6, 6}}) {
        SCOPED_TRACE(writer.name);
        // Cleared for each writer, so the single write expected below is this call's alone.
        reader.traffic.clear();
        writer.write(c.address, data.data(), c.count);

        std::vector<uint8_t> expected;
        for (size_t s = 0; s < c.sector_addresses.size(); ++s) {
            const size_t from = s * 480;
            // The last sector carries the remainder: 481 bytes go out as 480 and then 1.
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

// Wrap case: 0x7FFFFF00 keeps 0xFFFF00. Adding 0x1E0 gives 0x10000E0, which wraps to 0x0000E0, and
// the next step gives 0x0002C0. 961 = 480 + 480 + 1 bytes, so three sectors go out.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockWriteTest,
    testing::Values(BlockCase{"OneFullSector", 0x123456, 480, {0x123456}},
                    BlockCase{"OneByteMoreTakesASecondSector", 0x123456, 481,
                              {0x123456, 0x123636}},
                    BlockCase{"NothingStillTruncatesTheCommandFile", 0x123456, 0, {}},
                    // bits above 23 are dropped and the address wraps round the 24-bit space
                    BlockCase{"AddressWrapsWithin24Bits", 0x7FFFFF00, 961,
                              {0xFFFF00, 0x0000E0, 0x0002C0}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The arrays are never read: the calls must give up before they touch them.
const CartAddress kUnreadAddresses[1] = {};
// One element each, since C++ has no zero-length arrays. The counts passed with them are far
// larger, so only a refusal before any read keeps the test sound.
const uint8_t kUnreadBytes[1] = {};

struct Call {
    const char* name;
    void (*send)(int32_t count);
    // 0x40000 byte writes of one 512-byte sector each make 128 MiB. 0x40000 × 480 block bytes also
    // fill 0x40000 sectors of 512, the same 128 MiB, twice the sanitizer's 64 MiB limit.
    int32_t count_needing_128_mib;
};

const Call kCalls[] = {
    {"cart_write_bytes",
     [](int32_t count) { cart_write_bytes(kUnreadAddresses, kUnreadBytes, count); }, 0x40000},
    {"block_write_5", [](int32_t count) { block_write_5(0, kUnreadBytes, count); }, 0x40000 * 480},
    {"block_write_6", [](int32_t count) { block_write_6(0, kUnreadBytes, count); }, 0x40000 * 480},
};

// stdout is captured around the one call; the refusal must be exactly this line and nothing else.
void expect_refused(const Call& call, int32_t count)
{
    testing::internal::CaptureStdout();
    call.send(count);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error new buffer\n")
        << call.name << " of " << count;
}

// INT32_MAX and -1 are no buffer size a single write can be built for. Each call must print the
// refusal without creating CMD.CMD or sending anything; the Create count and the empty traffic
// check both.
TEST_F(MultiSectorTest, CountsNoSingleWriteCanCarryAreRefusedWithoutSending)
{
    for (const Call& call : kCalls) {
        for (int32_t count : {INT32_MAX, -1})
            expect_refused(call, count);
    }
    EXPECT_EQ(virtual_host_count(HostOp::Create), 0);
    EXPECT_TRUE(reader.traffic.empty());
}

TEST_F(MultiSectorTest, ExhaustedMemoryIsReportedWithoutSending)
{
#ifndef TAVO_ASAN
    // Only the sanitizer options above make a 128 MiB request fail on demand. Without them the
    // test is skipped rather than run against an allocator that grants it.
    GTEST_SKIP() << "only AddressSanitizer's allocator can be made to refuse on demand";
#endif
    // Each count needs exactly the 128 MiB worked out in kCalls.
    for (const Call& call : kCalls)
        expect_refused(call, call.count_needing_128_mib);
    EXPECT_EQ(virtual_host_count(HostOp::Create), 0);
    EXPECT_TRUE(reader.traffic.empty());
}

} // namespace
