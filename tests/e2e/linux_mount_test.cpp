// The Linux host's read primitive and the protocol against sfc-reader mounted by linux_mount.sh,
// the reader's indifference to writes that are not commands, a chip erase on the real clock, and a
// flash cartridge served by flash_cart.sh.
// The reader serves as a block device's page cache would (--page-cache), so a read that does not
// bypass the cache sees stale bytes, and it logs each flush request among its traffic, so that
// every test can check that each command was flushed before anything else reached the reader.
// TAVO_E2E_MOUNT names the mount, TAVO_E2E_IMAGE the cartridge image it serves, TAVO_E2E_LOG the
// reader's traffic log.
#include "cart.h"
#include "volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class MountedReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* mount = std::getenv("TAVO_E2E_MOUNT");
        const char* image_path = std::getenv("TAVO_E2E_IMAGE");
        const char* log = std::getenv("TAVO_E2E_LOG");
        if (!mount || !image_path)
            GTEST_SKIP() << "run through linux_mount.sh or blockdev_tavo.sh: TAVO_E2E_MOUNT or "
                            "TAVO_E2E_IMAGE unset";
        ASSERT_LT(std::strlen(mount), sizeof drive_root);
        std::strcpy(drive_root, mount);
        image.assign(0x1000000, 0);
        std::FILE* in = std::fopen(image_path, "rb");
        ASSERT_NE(in, nullptr) << image_path;
        const size_t got = std::fread(image.data(), 1, image.size(), in);
        std::fclose(in);
        ASSERT_EQ(got, image.size()) << image_path;
        // sfc-reader logs flush requests (TAVO_E2E_LOG); through a block device a command that
        // is not flushed never reaches the disk, which shows without a log.
        if (!log)
            return;
        struct stat st {};
        ASSERT_EQ(stat(log, &st), 0) << log << ": " << std::strerror(errno);
        log_path = log;
        log_start = st.st_size;
    }

    void TearDown() override
    {
        if (!log_path.empty())
            expect_every_command_flushed();
    }

    // On a real drive a command written to CMD.CMD may wait in the page cache until it is
    // flushed, so nothing may reach the reader between a command and its flush: this test's
    // part of the log must show every run of command writes followed at once by a flush.
    void expect_every_command_flushed() const
    {
        std::ifstream log(log_path);
        ASSERT_TRUE(log.seekg(log_start)) << log_path;
        std::string line;
        std::string unflushed;   // the start of the first command not yet flushed
        while (std::getline(log, line)) {
            if (line.starts_with("write CMD.CMD ")) {
                if (unflushed.empty())
                    unflushed = line.substr(0, 60);
            } else if (line == "flush CMD.CMD") {
                unflushed.clear();
            } else if (!unflushed.empty()) {
                FAIL() << "'" << line << "' reached the reader before the command '" << unflushed
                       << "...' was flushed";
            }
        }
        EXPECT_TRUE(unflushed.empty()) << "the command '" << unflushed << "...' was never flushed";
    }

    std::string path_of(const char* name) const
    {
        return std::string(drive_root) + "/" + name;
    }

    // What DUMP.ROM shows at offset, read past the protocol so that no command is sent, and
    // past the page cache (flags) or through it.
    std::vector<uint8_t> dump_rom_at(uint32_t offset, int32_t length, int flags = O_DIRECT) const
    {
        std::vector<uint8_t> bytes(size_t(length), 0);
        const int fd = open(path_of("DUMP.ROM").c_str(), O_RDONLY | flags);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0) {
            EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(length));
            close(fd);
        }
        return bytes;
    }

    std::vector<uint8_t> image_at(uint32_t address, int32_t length) const
    {
        return {image.begin() + long(address), image.begin() + long(address) + length};
    }

    // Reads through the read window in an order that crosses halves both ways, at aligned, odd
    // and end-of-file addresses; bytes past a short read must keep what the buffer held.
    void expect_image_bytes_of_either_half()
    {
        struct Case {
            CartAddress address;
            int32_t length;
            int32_t expected;
        };
        const Case cases[] = {
            {0x000000, 0x10000, 0x10000},
            {0x812345, 1024, 1024},    // odd address in the upper half, just selected
            {0x800000, 0x10000, 0x10000},
            {0x000101, 1024, 1024},    // back to the lower half
            {0x7FFF00, 1024, 256},     // DUMP.ROM ends 256 bytes in
            {0xFFFE01, 1024, 511},
            {0x123456, 3000, 3000},
        };
        selected_half = kSelectedNone;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << c.address);
            std::memset(read_buffer, 0xEE, size_t(c.length));
            ASSERT_EQ(cart_read(c.address, c.length), c.expected);
            EXPECT_EQ(selected_half, c.address >> 23);
            EXPECT_TRUE(std::equal(read_buffer, read_buffer + c.expected,
                                   image.begin() + c.address));
            for (int32_t i = c.expected; i < c.length; ++i)
                ASSERT_EQ(read_buffer[i], 0xEE) << "byte " << i << " past the short read";
        }
    }

    std::vector<uint8_t> image;
    std::string log_path;
    off_t log_start = 0;
};

TEST_F(MountedReader, IdentificationRecordIsReadAtItsOffset)
{
    char path[kPathSize];
    device_path(path, "T-DRIVER.DMP");
    EXPECT_EQ(read_file_at(path, read_buffer, 1024, 0x8000), 1024);
    EXPECT_EQ(std::memcmp(read_buffer, "SFC", 3), 0);
}

// The read window with the reader's files opened for each transfer (tavo) and held open for the
// run (the helper programs), where each command is flushed all the same (TearDown) and the half
// it selects shows in the next read.
TEST_F(MountedReader, CartReadReturnsTheImageBytesOfEitherHalf)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "files held open" : "files opened for each transfer");
        if (held)
            hold_reader_files();
        expect_image_bytes_of_either_half();
        let_go_reader_files();
    }
}

// What the Linux host's reads must bypass: served like a block device's cache, a read that does
// not ask for O_DIRECT still shows the half selected before the last command.
TEST_F(MountedReader, ABufferedReadAfterAHalfSwitchIsStale)
{
    ASSERT_EQ(select_half(0), kSectorSize);
    selected_half = 0;
    ASSERT_EQ(dump_rom_at(0, 4096, 0), image_at(0, 4096));
    ASSERT_EQ(select_half(1), kSectorSize);
    selected_half = 1;
    ASSERT_NE(image_at(0, 4096), image_at(0x800000, 4096));
    EXPECT_EQ(dump_rom_at(0, 4096, 0), image_at(0, 4096));
    EXPECT_EQ(dump_rom_at(0, 4096), image_at(0x800000, 4096));
}

// Writes a real device must ignore: none may switch the half, crash the reader or stop it from
// taking the next real command.
TEST_F(MountedReader, WritesThatAreNotCommandsAreIgnored)
{
    ASSERT_EQ(select_half(0), kSectorSize);
    selected_half = 0;
    const std::vector<uint8_t> lower = image_at(0, 4096);
    ASSERT_EQ(dump_rom_at(0, 4096), lower);

    // Select half 1 as the reader would accept it, then spoiled one way at a time.
    std::vector<uint8_t> half1(kSectorSize, 0);
    half1[0] = 0x5A, half1[1] = 0x0F, half1[2] = 0x04, half1[3] = 0x01;
    half1[510] = 0xD5, half1[511] = 0xBA;
    auto spoiled = [&](int at, uint8_t value, bool reseal) {
        std::vector<uint8_t> sector = half1;
        sector[size_t(at)] = value;
        if (reseal) {
            const uint16_t crc = command_crc16(sector.data(), kSectorSize);
            sector[510] = uint8_t(crc >> 8), sector[511] = uint8_t(crc);
        }
        return sector;
    };
    std::vector<uint8_t> doubled = half1;
    doubled.insert(doubled.end(), half1.begin(), half1.end());

    struct Write {
        const char* what;
        const char* file;
        std::vector<uint8_t> bytes;
        off_t offset;
    };
    const Write writes[] = {
        {"CRC wrong", "CMD.CMD", spoiled(511, 0xBB, false), 0},
        {"marker wrong", "CMD.CMD", spoiled(0, 0x5B, true), 0},
        {"group wrong", "CMD.CMD", spoiled(1, 0x0E, true), 0},
        {"first 300 bytes of a sector", "CMD.CMD", {half1.begin(), half1.begin() + 300}, 0},
        {"sector at an odd offset", "CMD.CMD", doubled, 7},
        {"one byte far out", "CMD.CMD", {0x5A}, 0x7FFFFFFF},
        {"3 MiB of markers", "CMD.CMD", std::vector<uint8_t>(3 << 20, 0x5A), 0},
        {"a command into DUMP.ROM", "DUMP.ROM", half1, 0},
        {"a command into T-DRIVER.DMP", "T-DRIVER.DMP", half1, 0x8000},
        {"into the label", ".windows-label", {'X', 'Y', 'Z'}, 0},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        const int fd = open(path_of(w.file).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(pwrite(fd, w.bytes.data(), w.bytes.size(), w.offset), ssize_t(w.bytes.size()));
        // A writer that means its bytes to reach a drive flushes them.
        EXPECT_EQ(fsync(fd), 0) << std::strerror(errno);
        close(fd);
        ASSERT_EQ(dump_rom_at(0, 4096), lower) << "the reader switched halves";
    }

    // The reader keeps no other files.
    errno = 0;
    EXPECT_LT(open(path_of("NEW.TXT").c_str(), O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, EACCES);

    ASSERT_EQ(select_half(1), kSectorSize);
    EXPECT_EQ(dump_rom_at(0, 4096), image_at(0x800000, 4096));
}

// The chip erase against sfc-reader's flash chip on the real clock. It erases the whole cartridge,
// so it runs on a mount of its own (see CMakeLists.txt).
TEST_F(MountedReader, ChipEraseFinishesOnTheRealClock)
{
    selected_half = kSelectedNone;
    testing::internal::CaptureStdout();
    const int32_t result = flash_erase_chip();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << out;
    // The chip takes seconds, polled all the while; its status lines are a console's, and
    // standard output here is captured, no console.
    EXPECT_EQ(out, "");

    for (CartAddress address : {0x000000, 0x7F0000, 0x800000, 0xFF0000}) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << address);
        ASSERT_EQ(cart_read(address, 0x10000), 0x10000);
        EXPECT_TRUE(std::all_of(read_buffer, read_buffer + 0x10000,
                                [](uint8_t byte) { return byte == 0xFF; }));
    }
}

} // namespace

// ---- A flash cartridge --------------------------------------------------------------------------
// flash_cart.sh serves an erased 1 MiB LoROM flash cartridge (sfc-reader --flash-cart 1M --map
// lorom --flash-busy-us 30) at TAVO_E2E_FLASH_MOUNT, logging to TAVO_E2E_FLASH_LOG: its part
// takes longer to program a byte than the next command sector takes to come, on the real clock.

namespace {

class MountedFlashCart : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* mount = std::getenv("TAVO_E2E_FLASH_MOUNT");
        const char* log = std::getenv("TAVO_E2E_FLASH_LOG");
        if (!mount || !log)
            GTEST_SKIP() << "run through flash_cart.sh: TAVO_E2E_FLASH_MOUNT or TAVO_E2E_FLASH_LOG unset";
        ASSERT_LT(std::strlen(mount), sizeof drive_root);
        std::strcpy(drive_root, mount);
        log_path = log;
        selected_half = kSelectedNone;
    }

    // The log's lines about the flash part, "flash program 0x10000 1 5a" and the like.
    std::vector<std::string> flash_lines() const
    {
        std::ifstream in(log_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("flash "))
                lines.push_back(line);
        }
        return lines;
    }

    std::string log_path;
};

// Where the LoROM part's offset shows on the bus: bank 80 + offset / 32 KiB, 8000-FFFF.
CartAddress bus_of(uint32_t offset)
{
    return CartAddress((0x80 + offset / 0x8000) << 16 | 0x8000 | offset % 0x8000);
}

// The four byte writes that program value at the part's offset.
void add_program(std::vector<CartAddress>& addresses, std::vector<uint8_t>& values, uint32_t offset,
                 uint8_t value)
{
    addresses.insert(addresses.end(), {0x8AAA, 0x8555, 0x8AAA, bus_of(offset)});
    values.insert(values.end(), {0xAA, 0x55, 0xA0, value});
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

TEST_F(MountedFlashCart, AutoselectAnswersTheMakerAndDeviceUntilReset)
{
    cart_write_byte(0x8AAA, 0xAA);
    cart_write_byte(0x8555, 0x55);
    cart_write_byte(0x8AAA, 0x90);
    ASSERT_EQ(cart_read(bus_of(0), 512), 512);
    EXPECT_EQ(read_buffer[0], 0x01) << "AMD";
    EXPECT_EQ(read_buffer[1], 0xD5) << "Am29F080B";
    cart_write_byte(0x8000, 0xF0);
    ASSERT_EQ(cart_read(bus_of(0), 512), 512);
    EXPECT_TRUE(std::all_of(read_buffer, read_buffer + 512, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(MountedFlashCart, ABatchFasterThanThePartLosesBytesThatProgrammingAgainRecovers)
{
    constexpr uint32_t kFirst = 0x10000, kCount = 64;
    auto wanted = [](uint32_t i) { return uint8_t(i ^ 0x5A); };
    std::vector<CartAddress> addresses;
    std::vector<uint8_t> values;
    for (uint32_t i = 0; i < kCount; ++i)
        add_program(addresses, values, kFirst + i, wanted(i));
    cart_write_bytes(addresses.data(), values.data(), int32_t(addresses.size()));
    usleep(2000);

    ASSERT_EQ(cart_read(bus_of(kFirst), kCount), int32_t(kCount));
    std::vector<std::string> programmed;
    std::vector<uint32_t> lost;
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_TRUE(read_buffer[i] == wanted(i) || read_buffer[i] == 0xFF) << i;
        if (read_buffer[i] == 0xFF)
            lost.push_back(i);
        else
            programmed.push_back("flash program " + hex(kFirst + i) + " 1");
    }
    EXPECT_FALSE(lost.empty()) << "a part busy for 30 us loses the sectors 17 us apart";
    EXPECT_EQ(lost.front(), 1u) << "the first byte is programmed, the next one's unlock lost";
    std::vector<std::string> logged_programs;
    size_t logged_lost = 0;
    for (const std::string& line : flash_lines()) {
        if (line.starts_with("flash program "))
            logged_programs.push_back(line.substr(0, line.rfind(' ')));
        logged_lost += line.starts_with("flash lost ");
    }
    EXPECT_EQ(logged_programs, programmed);
    EXPECT_GE(logged_lost, lost.size());

    // One at a time, a while apart, each lost byte is programmed.
    for (uint32_t i : lost) {
        addresses.clear();
        values.clear();
        add_program(addresses, values, kFirst + i, wanted(i));
        cart_write_bytes(addresses.data(), values.data(), 4);
        usleep(2000);
    }
    ASSERT_EQ(cart_read(bus_of(kFirst), kCount), int32_t(kCount));
    for (uint32_t i = 0; i < kCount; ++i)
        EXPECT_EQ(read_buffer[i], wanted(i)) << i;

    // The sector erase polls the part's status at the sector (its status lines a console's, none
    // into captured output), then the sector reads erased.
    testing::internal::CaptureStdout();
    EXPECT_EQ(flash_erase_sector(bus_of(kFirst)), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    ASSERT_EQ(cart_read(bus_of(kFirst), kCount), int32_t(kCount));
    EXPECT_TRUE(std::all_of(read_buffer, read_buffer + kCount, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(flash_lines().back(), "flash erase-sector 0x10000 65536");
}

} // namespace
