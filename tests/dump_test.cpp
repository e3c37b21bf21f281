// Whole runs of the dump against the virtual reader: console bytes, reader traffic, the image
// file, and what every failing operation of a run leads to.
#include "dump.h"
#include "reader_fixture.h"

#include <cstdio>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The first line a run prints: the build date from __DATE__ inside TAVO( ), then the outcome of
// opening the device, success or failed in these tests.
std::string banner(const char* outcome)
{
    return std::string("TAVO(") + __DATE__ + ")Open device " + outcome + "\n";
}

// The progress a whole run prints: one line per 64 KiB chunk, each ended by a carriage return so
// the console overwrites it, from 0/16777216 to 16711680/16777216, 256 lines in all and no closing
// newline.
std::string progress_lines()
{
    std::string lines;
    for (int address = 0; address < 16777216; address += 65536)
        lines += std::to_string(address) + "/16777216\r";
    return lines;
}

std::string read_file(const char* path)
{
    std::string bytes;
    // A missing file yields an empty string, so a comparison with an older image fails instead of
    // erroring.
    if (std::FILE* file = std::fopen(path, "rb")) {
        char block[1 << 16];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
            bytes.append(block, got);
        std::fclose(file);
    }
    return bytes;
}

// Whether the file holds exactly the demo cartridge.
bool holds_the_cartridge(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    static char block[1 << 16];
    size_t at = 0;
    bool same = true;
    // Compares block by block and stops at the first difference or at bytes past the image's end;
    // an empty file skips the loop, and the final check of at turns away any file shorter than the
    // image.
    for (size_t got; same && (got = std::fread(block, 1, sizeof block, file)) > 0; at += got)
        same = at + got <= demo_image().size() && std::memcmp(block, demo_image().data() + at, got) == 0;
    std::fclose(file);
    return same && at == demo_image().size();
}

bool file_exists(const char* path)
{
    return access(path, F_OK) == 0;
}

// Each test runs in a directory of its own, which receives the image.
class DumpTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        // mkdtemp fills in the XXXXXX in place; the chdir makes the dump's relative file name land
        // in this directory.
        char pattern[] = "/tmp/tavo-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }

    void TearDown() override
    {
        // The files go first because rmdir only removes an empty directory; the .part name is
        // removed as well in case a run left one behind.
        std::remove(kImageFileName);
        std::remove((std::string(kImageFileName) + ".part").c_str());
        ASSERT_EQ(chdir("/"), 0);
        rmdir(directory.c_str());
    }

    // Runs the dump afresh, as a new process would; returns its status and keeps its output.
    int run()
    {
        // Protocol state, the reader's half and its log are cleared so that a second run in the
        // same test starts from the first half and its traffic is checked alone.
        reset_protocol_state();
        reader.half = 0;
        reader.traffic.clear();
        testing::internal::CaptureStdout();
        const int status = run_dump();
        output = testing::internal::GetCapturedStdout();
        return status;
    }

    std::string directory;
    std::string output;
};

TEST_F(DumpTest, AWholeDumpPrintsProgressAndWritesTheExactImage)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, banner("success") + progress_lines());
    EXPECT_TRUE(holds_the_cartridge(kImageFileName));
    EXPECT_FALSE(file_exists("FULL_DUMP.SFC.part"));
}

TEST_F(DumpTest, TheReaderSeesTwoSelectionsAndTheChunksInOrder)
{
    ASSERT_EQ(run(), 0);
    std::vector<std::string> seen;
    // Each command write is labelled by its fourth byte, each read of the dump file by
    // offset+length, and any other read alike, so the whole order is compared at once.
    for (const TrafficEntry& entry : reader.traffic) {
        if (entry.kind == TrafficEntry::CommandWrite)
            seen.push_back("select " + std::to_string(entry.bytes.at(3)));
        else if (entry.file == ReaderFile::Dump)
            seen.push_back(std::to_string(entry.offset) + "+" + std::to_string(entry.length));
        else
            seen.push_back("other read");
    }
    std::vector<std::string> expected{"other read", "select 0"};   // discovery's record first
    for (int half = 0; half < 2; ++half) {
        if (half == 1)
            expected.push_back("select 1");
        // Offsets restart at 0 for each half: 128 chunks of 0x10000 up to 0x7F0000, then select 1
        // and the same 128 again, 256 chunks covering the 16777216 bytes.
        for (int offset = 0; offset < 0x800000; offset += 0x10000)
            expected.push_back(std::to_string(offset) + "+65536");
    }
    EXPECT_EQ(seen, expected);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, select_half_sector(0, 0xB02B));
}

TEST_F(DumpTest, AnOlderImageIsReplaced)
{
    std::ofstream(kImageFileName) << "an older, shorter image";
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(holds_the_cartridge(kImageFileName));
}

TEST_F(DumpTest, WithoutAReaderOnlyTheFailureBannerAndStatus36)
{
    // With the host reset and only a drive labelled SYSTEM, discovery finds no reader, so neither
    // progress nor an image is expected.
    virtual_host_reset();
    virtual_drive('C').label = "SYSTEM";
    EXPECT_EQ(run(), 36);
    EXPECT_EQ(output, banner("failed"));
    EXPECT_FALSE(file_exists(kImageFileName));
}

TEST_F(DumpTest, AChunkReadThatFailsOnceIsReadAgain)
{
    // Fails the 100th read once; the retry leaves the console output identical to a clean run.
    virtual_host_fail(HostOp::Read, 100, false);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, banner("success") + progress_lines());
    EXPECT_TRUE(holds_the_cartridge(kImageFileName));
}

TEST_F(DumpTest, AChunkThatCannotBeReadEndsTheRunWithoutAnImage)
{
    std::ofstream(kImageFileName) << "older image";
    // Persistent, so the retry of that chunk fails as well; only the first progress line comes
    // before the error line.
    virtual_host_fail(HostOp::Read, 3, true);   // the third read: the chunk at 0x010000
    EXPECT_EQ(run(), kExitReadFailed);
    EXPECT_EQ(output, banner("success") + "0/16777216\r" +
                          "Could not read the cartridge at address 0x010000; no image was written\n");
    EXPECT_EQ(read_file(kImageFileName), "older image");
}

TEST_F(DumpTest, AnImageThatCannotBeWrittenIsReportedAndTheOlderOneKept)
{
    std::ofstream(kImageFileName) << "older image";
    virtual_host_fail(HostOp::Write, 3, false);   // two command writes, then the image
    EXPECT_EQ(run(), kExitWriteFailed);
    EXPECT_EQ(output, banner("success") + progress_lines() + "Could not write FULL_DUMP.SFC\n");
    EXPECT_EQ(read_file(kImageFileName), "older image");
    EXPECT_FALSE(file_exists("FULL_DUMP.SFC.part"));
}

// Every operation of a whole run, made to fail once and from then on: each run ends with the
// exact image and status 0, or with a line saying what failed, a non-zero status, and the older
// image untouched.
TEST_F(DumpTest, EveryFailingOperationEndsInTheImageOrAClearFailure)
{
    ASSERT_EQ(run(), 0);
    // A clean run first counts the calls of each host operation, so the loops below can reach
    // every call of every kind.
    int calls[int(HostOp::Count)];
    for (int op = 0; op < int(HostOp::Count); ++op)
        calls[op] = virtual_host_count(HostOp(op));
    EXPECT_EQ(calls[int(HostOp::Open)], 257);
    EXPECT_EQ(calls[int(HostOp::Rename)], 1);

    const std::string older = "older image";
    for (int op = 0; op < int(HostOp::Count); ++op) {
        for (int occurrence = 1; occurrence <= calls[op]; ++occurrence) {
            for (bool persistent : {false, true}) {
                SCOPED_TRACE(testing::Message() << "operation " << op << ", call " << occurrence
                                                << (persistent ? ", from then on" : ", once"));
                // Each pass rewrites the older image and rebuilds the host from scratch, with
                // drive E labelled SFC and backed by the fixture's reader, before arming one
                // failure.
                std::ofstream(kImageFileName, std::ios::trunc) << older;
                virtual_host_reset();
                VirtualDrive& drive = virtual_drive('E');
                drive.label = "SFC";
                drive.reader = &reader;
                virtual_host_fail(HostOp(op), occurrence, persistent);
                const int status = run();
                if (status == 0) {
                    ASSERT_TRUE(holds_the_cartridge(kImageFileName));
                } else {
                    ASSERT_EQ(read_file(kImageFileName), older);
                    ASSERT_FALSE(output.empty());
                    ASSERT_EQ(output.back(), '\n');
                    // The failure line is whatever follows the last carriage return; with none,
                    // npos + 1 wraps to 0 and the whole output counts. Requiring over 20
                    // characters rules out a bare newline or a fragment.
                    const std::string last_line = output.substr(output.find_last_of('\r') + 1);
                    ASSERT_GT(last_line.size(), 20u) << output;
                }
                ASSERT_FALSE(file_exists("FULL_DUMP.SFC.part"));
            }
        }
    }
}

} // namespace
