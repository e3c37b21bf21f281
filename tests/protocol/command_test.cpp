// Command sectors, their checksum and the read window, against a virtual reader.
#include "platform.h"
#include "reader_fixture.h"

namespace {

TEST(CommandCrc, MatchesTheDocumentedValuesOfCrc16Xmodem)
{
    const uint8_t text[] = "123456789";   // the CRC covers length - 2 bytes: the nine digits
    ASSERT_EQ(xmodem_crc(text, 9), 0x31C3);
    EXPECT_EQ(command_crc16(text, 11), 0x31C3);
    // From a zero CRC, one byte b yields the table's entry b.
    const struct {
        uint8_t byte;
        uint16_t entry;
    } entries[] = {{1, 0x1021}, {2, 0x2042}, {255, 0x1EF0}};
    for (const auto& e : entries) {
        const uint8_t one_byte[3] = {e.byte, 0, 0};
        EXPECT_EQ(command_crc16(one_byte, 3), e.entry) << "entry " << int(e.byte);
    }
}

using ProtocolTest = ReaderTest;

TEST_F(ProtocolTest, ASealedSectorChecksToZeroOverAll512Bytes)
{
    std::vector<uint8_t> sector(512);
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = uint8_t(i * 37 + 11);
    send_command_sectors(sector.data(), 512);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].bytes.size(), 512u);
    EXPECT_EQ(writes[0].bytes[0], 0x5A);
    EXPECT_EQ(xmodem_crc(writes[0].bytes.data(), 512), 0);
    EXPECT_EQ(writes[0].bytes, sector);   // sealed in the caller's buffer, and sent as sealed
}

TEST_F(ProtocolTest, SelectHalfSectorsAreByteExact)
{
    select_half(0);
    select_half(1);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, select_half_sector(0, 0xB02B));
    // The earlier CRC still stands in bytes 510 and 511 when the next one is computed.
    EXPECT_EQ(writes[1].bytes, select_half_sector(1, 0xD5BA));
    EXPECT_EQ(reader.half, 1);
}

TEST_F(ProtocolTest, ByteWritePutsTheAddressLowFirstAndOnlyTheValuesLowByte)
{
    cart_write_byte(0x7F123456, 0x1AB);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 1u);
    const std::vector<uint8_t>& sector = writes[0].bytes;
    ASSERT_EQ(sector.size(), 512u);
    const std::vector<uint8_t> head(sector.begin(), sector.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x5A, 0x0F, 0x03, 0x56, 0x34, 0x12, 0x00, 0xAB}));
    EXPECT_EQ(xmodem_crc(sector.data(), 510), (sector[510] << 8) | sector[511]);
}

TEST_F(ProtocolTest, SelectHalfKeepsWhatTheByteWriteLeftInTheSharedSector)
{
    cart_write_byte(0x123456, 0x77);
    select_half(1);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 2u);
    const std::vector<uint8_t>& sector = writes[1].bytes;
    const std::vector<uint8_t> head(sector.begin(), sector.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x5A, 0x0F, 0x04, 0x01, 0x34, 0x12, 0x00, 0x77}));
}

TEST_F(ProtocolTest, SeveralSectorsGoOutInOneWriteEachSealed)
{
    std::vector<uint8_t> buffer(3 * 512, 0);
    for (int i = 0; i < 3; ++i) {
        buffer[size_t(i) * 512 + 1] = 0x0F;
        buffer[size_t(i) * 512 + 2] = 0x04;
        buffer[size_t(i) * 512 + 3] = uint8_t(i % 2);
    }
    EXPECT_EQ(send_command_sectors(buffer.data(), int32_t(buffer.size())), 1536);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].bytes.size(), 1536u);
    const uint16_t crcs[] = {0xB02B, 0xD5BA, 0xB02B};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> sector(writes[0].bytes.begin() + i * 512,
                                          writes[0].bytes.begin() + (i + 1) * 512);
        EXPECT_EQ(sector, select_half_sector(uint8_t(i % 2), crcs[i])) << "sector " << i;
    }
    EXPECT_EQ(reader.half, 0);   // the reader carried out all three, in order
}

// Which halves each sequence of reads selects, in order.
struct HalfCase {
    const char* name;
    std::vector<CartAddress> reads;
    std::vector<uint8_t> selections;
};

void PrintTo(const HalfCase& c, std::ostream* os) { *os << c.name; }

class ReadWindowTest : public ReaderTest, public testing::WithParamInterface<HalfCase> {};

TEST_P(ReadWindowTest, SelectsAHalfOnlyOnTheFirstReadAndOnCrossing)
{
    for (CartAddress address : GetParam().reads)
        EXPECT_EQ(cart_read(address, 1024), 1024);
    std::vector<uint8_t> selections;
    for (const TrafficEntry& write : traffic(TrafficEntry::CommandWrite))
        selections.push_back(write.bytes[3]);
    EXPECT_EQ(selections, GetParam().selections);
}

INSTANTIATE_TEST_SUITE_P(
    Halves, ReadWindowTest,
    testing::Values(HalfCase{"FirstReadLow", {0x0000}, {0}},
                    HalfCase{"FirstReadHigh", {0x800000}, {1}},
                    HalfCase{"StayingLow", {0x0000, 0x10000, 0x7FFC00}, {0}},
                    HalfCase{"CrossingUpAndBack", {0x0000, 0x800000, 0xFFFC00, 0x1000}, {0, 1, 0}},
                    HalfCase{"StayingHigh", {0x900000, 0x800000}, {1}}),
    [](const testing::TestParamInfo<HalfCase>& info) { return std::string(info.param.name); });

TEST_F(ProtocolTest, UpperHalfAddressReadsDumpRomWithBit23Cleared)
{
    ASSERT_EQ(cart_read(0x812345, 1024), 1024);
    const auto reads = traffic(TrafficEntry::Read);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].file, ReaderFile::Dump);
    // The read primitive widens an unaligned window to whole sectors around it.
    EXPECT_LE(reads[0].offset, 0x12345u);
    EXPECT_GE(reads[0].offset + reads[0].length, 0x12345u + 1024);
    EXPECT_EQ(0, std::memcmp(read_buffer, demo_image().data() + 0x812345, 1024));
    EXPECT_EQ(virtual_host_misaligned_reads(), 0);
}

TEST_F(ProtocolTest, ALostSelectCommandFailsTheReadAndIsSentAgain)
{
    virtual_host_fail(HostOp::Write, 1, false);
    EXPECT_EQ(cart_read(0x800000, 0x10000), 0);
    EXPECT_EQ(selected_half, kSelectedNone);
    EXPECT_EQ(traffic(TrafficEntry::Read).size(), 0u);

    EXPECT_EQ(cart_read(0x800000, 0x10000), 0x10000);
    EXPECT_EQ(selected_half, 1);
    EXPECT_EQ(0, std::memcmp(read_buffer, demo_image().data() + 0x800000, 0x10000));
}

TEST_F(ProtocolTest, AShortReadReportsItsCountAndLeavesTheRestOfTheBuffer)
{
    std::memset(read_buffer, 0xEE, 0x10000);
    virtual_host_fail(HostOp::Read, 1, false);
    EXPECT_EQ(cart_read(0, 0x10000), 0x8000);
    EXPECT_EQ(0, std::memcmp(read_buffer, demo_image().data(), 0x8000));
    EXPECT_EQ(read_buffer[0x8000], 0xEE);
    EXPECT_EQ(read_buffer[0xFFFF], 0xEE);
}

// A drive of the virtual host holding one plain file of known bytes, beside the reader.
std::vector<uint8_t> plain_file_on_drive_f()
{
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    VirtualDrive& drive = virtual_drive('F');
    drive.files["DATA"] = bytes;
    return bytes;
}

// Windows refuses an unbuffered read whose buffer, length or offset is not a multiple of the
// sector size (512 bytes here), and so does the virtual host; read_file_at goes around it.
struct UnalignedCase {
    const char* name;
    size_t buffer_offset;
    uint32_t length;
    uint32_t offset;
};

class UnalignedReadTest : public ProtocolTest, public testing::WithParamInterface<UnalignedCase> {};

TEST_P(UnalignedReadTest, IsRefusedByTheHostAndReadWholeThroughReadFileAt)
{
    const UnalignedCase& c = GetParam();
    const std::vector<uint8_t> bytes = plain_file_on_drive_f();
    EXPECT_EQ(host_read_unbuffered("F:\\DATA", read_buffer + c.buffer_offset, c.length, c.offset), 0);
    EXPECT_EQ(virtual_host_misaligned_reads(), 1);

    std::memset(read_buffer, 0xEE, 8192);
    ASSERT_EQ(read_file_at("F:\\DATA", read_buffer + c.buffer_offset, int32_t(c.length), c.offset),
              int32_t(c.length));
    EXPECT_EQ(0, std::memcmp(read_buffer + c.buffer_offset, bytes.data() + c.offset, c.length));
    EXPECT_EQ(read_buffer[c.buffer_offset + c.length], 0xEE);
    EXPECT_EQ(virtual_host_misaligned_reads(), 1);   // none more than the direct one
}

INSTANTIATE_TEST_SUITE_P(
    Windows, UnalignedReadTest,
    testing::Values(UnalignedCase{"BufferOffByOne", 1, 512, 0},
                    UnalignedCase{"BufferOffByHalfASector", 256, 1024, 512},
                    UnalignedCase{"LengthNotWholeSectors", 0, 100, 0},
                    UnalignedCase{"OffsetInsideASector", 0, 512, 100}),
    [](const testing::TestParamInfo<UnalignedCase>& info) { return std::string(info.param.name); });

// Where the reader has gone away its command file is gone too: a command write must fail, not
// leave a new file on the drive.
TEST_F(ProtocolTest, ACommandWriteNeverCreatesTheCommandFile)
{
    plain_file_on_drive_f();
    std::strcpy(drive_root, "F:");
    const uint8_t sector[512] = {};
    EXPECT_EQ(write_whole_file("F:\\CMD.CMD", sector, 512), 0);
    EXPECT_EQ(virtual_drive('F').files.count("CMD.CMD"), 0u);
    EXPECT_EQ(cart_read(0, 0x10000), 0);
    EXPECT_EQ(virtual_drive('F').files.count("CMD.CMD"), 0u);
}

} // namespace
