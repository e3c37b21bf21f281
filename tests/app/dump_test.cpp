// Whole runs of the dump against the virtual reader: console bytes, reader traffic, the image
// file, and what every failing operation of a run leads to.
#include "dump.h"
#include "output.h"
#include "reader_fixture.h"

#include <map>

namespace {

std::string banner(const char* outcome)
{
    return std::string("TAVO(") + __DATE__ + ")Open device " + outcome + "\n";
}

std::string progress_lines()
{
    std::string lines;
    for (int address = 0; address < 16777216; address += 65536)
        lines += std::to_string(address) + "/16777216\r";
    return lines;
}

// The files of the host after a run, by name, with their bytes.
std::map<std::string, std::vector<uint8_t>>& host_files()
{
    return virtual_host_files();
}

const std::vector<uint8_t> older_image = {'o', 'l', 'd', 'e', 'r'};

class DumpTest : public ReaderTest {
protected:
    // Runs the dump afresh, as a new process would; returns its status and keeps its output.
    int run()
    {
        reset_protocol_state();
        reader.half = 0;
        reader.traffic.clear();
        testing::internal::CaptureStdout();
        const int status = run_dump();
        output = testing::internal::GetCapturedStdout();
        return status;
    }

    // The drive E: reader holding the demo cartridge again, with no faults, calls or files.
    void fresh_host()
    {
        virtual_host_reset();
        VirtualDrive& drive = virtual_drive('E');
        drive.label = "SFC";
        drive.reader = &reader;
    }

    // Exactly one file was left: the image, holding these bytes.
    void expect_only_the_image(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(host_files().size(), 1u) << "files left: " << host_files().begin()->first;
        ASSERT_EQ(host_files().count(kImageFileName), 1u);
        EXPECT_TRUE(host_files()[kImageFileName] == bytes) << "the image differs";
    }

    std::string output;
};

TEST_F(DumpTest, AWholeDumpPrintsProgressAndWritesTheExactImage)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, banner("success") + progress_lines());
    expect_only_the_image(demo_image());
}

TEST_F(DumpTest, TheReaderSeesTheRecordTwoSelectionsAndTheChunksInOrder)
{
    ASSERT_EQ(run(), 0);
    std::vector<std::string> seen;
    for (const TrafficEntry& entry : reader.traffic) {
        if (entry.kind == TrafficEntry::CommandWrite)
            seen.push_back("select " + std::to_string(entry.bytes.at(3)));
        else
            seen.push_back(std::string(reader_file_name(entry.file)) + " " +
                           std::to_string(entry.offset) + "+" + std::to_string(entry.length));
    }
    // On a drive of 512-byte sectors every read is exactly the window asked for.
    std::vector<std::string> expected{"T-DRIVER.DMP 32768+1024", "select 0"};
    for (int half = 0; half < 2; ++half) {
        if (half == 1)
            expected.push_back("select 1");
        for (int offset = 0; offset < 0x800000; offset += 0x10000)
            expected.push_back("DUMP.ROM " + std::to_string(offset) + "+65536");
    }
    EXPECT_EQ(seen, expected);
    const auto writes = traffic(TrafficEntry::CommandWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, select_half_sector(0, 0xB02B));
    EXPECT_EQ(writes[1].bytes, select_half_sector(1, 0xD5BA));
}

TEST_F(DumpTest, AnOlderImageIsReplaced)
{
    host_files()[kImageFileName] = older_image;
    ASSERT_EQ(run(), 0);
    expect_only_the_image(demo_image());
}

TEST_F(DumpTest, WithoutAReaderOnlyTheFailureBannerAndStatus36)
{
    virtual_host_reset();
    virtual_drive('C').label = "SYSTEM";
    EXPECT_EQ(run(), 36);
    EXPECT_EQ(output, banner("failed"));
    EXPECT_TRUE(host_files().empty());
}

// Whatever held the reader's files a moment ago (a scanner looking at a new drive) gets time to
// let go before the next try.
TEST_F(DumpTest, AChunkReadThatFailsOnceIsReadAgainAfterAPause)
{
    virtual_host_fail(HostOp::Open, 20, false);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, banner("success") + progress_lines());
    expect_only_the_image(demo_image());
    EXPECT_GE(virtual_clock_ms(), 200u);
    EXPECT_LE(virtual_clock_ms(), 1000u);
}

TEST_F(DumpTest, AChunkThatCannotBeReadEndsTheRunWithoutAnImage)
{
    host_files()[kImageFileName] = older_image;
    virtual_host_fail(HostOp::Read, 3, true);   // the third read: the chunk at 0x010000
    EXPECT_EQ(run(), kTavoReadFailed);
    EXPECT_EQ(output, banner("success") + "0/16777216\r" +
                          "Could not read the cartridge at address 0x010000; no image was written\n");
    expect_only_the_image(older_image);
}

TEST_F(DumpTest, AnImageThatCannotBeWrittenIsReportedWithTheReasonAndTheOlderOneKept)
{
    host_files()[kImageFileName] = older_image;
    virtual_host_fail(HostOp::Write, 3, false);   // two command writes, then the image
    EXPECT_EQ(run(), kTavoWriteFailed);
    EXPECT_EQ(output, banner("success") + progress_lines() +
                          "Could not write FULL_DUMP.SFC: Input/output error (injected)\n");
    expect_only_the_image(older_image);
}

TEST_F(DumpTest, AnImageThatCannotBeCreatedIsFoundBeforeTheCartridgeIsRead)
{
    host_files()[kImageFileName] = older_image;
    virtual_host_fail(HostOp::Create, 1, false);
    EXPECT_EQ(run(), kTavoWriteFailed);
    EXPECT_EQ(output, banner("success") +
                          "Could not write FULL_DUMP.SFC: Input/output error (injected)\n");
    EXPECT_TRUE(traffic(TrafficEntry::CommandWrite).empty());
    EXPECT_EQ(traffic(TrafficEntry::Read).size(), 1u);   // discovery's record only
    expect_only_the_image(older_image);
}

// What stops the image from being put in place once read: found before the first command.
struct EarlyFailure {
    const char* name;
    void (*arrange)();
    const char* reason;
};

class ImageThatCannotBePlaced : public DumpTest, public testing::WithParamInterface<EarlyFailure> {};

TEST_P(ImageThatCannotBePlaced, IsFoundBeforeTheCartridgeIsRead)
{
    GetParam().arrange();
    EXPECT_EQ(run(), kTavoWriteFailed);
    EXPECT_EQ(output, banner("success") + "Could not write FULL_DUMP.SFC: " + GetParam().reason + "\n");
    EXPECT_TRUE(traffic(TrafficEntry::CommandWrite).empty());
    EXPECT_EQ(traffic(TrafficEntry::Read).size(), 1u);   // discovery's record only
    EXPECT_EQ(virtual_host_count(HostOp::Lock), 0);
}

INSTANTIATE_TEST_SUITE_P(
    DumpTest, ImageThatCannotBePlaced,
    testing::Values(
        EarlyFailure{"ADirectoryInTheWay",
                     [] { virtual_host_directories().insert(kImageFileName); }, "Is a directory"},
        EarlyFailure{"ADeviceInTheWay", [] { virtual_host_devices().insert(kImageFileName); }, kNotAFile},
        EarlyFailure{"ADiskOneByteTooSmall",
                     [] {
                         host_files()[kImageFileName] = older_image;
                         virtual_host_set_free_space(kImageSize - 1);
                     },
                     "No space left on device"}),
    [](const testing::TestParamInfo<EarlyFailure>& info) { return std::string(info.param.name); });

TEST_F(DumpTest, ADiskJustLargeEnoughTakesTheImage)
{
    host_files()[kImageFileName] = older_image;
    virtual_host_set_free_space(kImageSize);
    EXPECT_EQ(run(), 0);
    expect_only_the_image(demo_image());
}

TEST_F(DumpTest, ARunWaitsBrieflyForAnotherProgramToFinishWithTheReader)
{
    virtual_drive('E').locked_until_ms = kReaderLockWaitMs / 2;
    EXPECT_EQ(run(), 0);
    expect_only_the_image(demo_image());
    EXPECT_GE(virtual_clock_ms(), kReaderLockWaitMs / 2);
}

// Two runs at once would switch each other's half: the second one sends nothing and says so.
TEST_F(DumpTest, AReaderKeptBusyByAnotherProgramIsLeftAlone)
{
    host_files()[kImageFileName] = older_image;
    virtual_drive('E').locked_until_ms = UINT32_MAX;
    EXPECT_EQ(run(), kTavoReaderBusy);
    EXPECT_EQ(output, banner("success") + "Another program is using the reader; no image was written\n");
    EXPECT_TRUE(traffic(TrafficEntry::CommandWrite).empty());
    EXPECT_EQ(traffic(TrafficEntry::Read).size(), 1u);
    EXPECT_GE(virtual_clock_ms(), kReaderLockWaitMs);
    EXPECT_LT(virtual_clock_ms(), kReaderLockWaitMs + 1000);
    expect_only_the_image(older_image);
}

// The status each injected fault must end in. Discovery's open (the first Open) finds no reader;
// its read fails by returning half the record, which still holds the three bytes discovery checks.
// A fault on a host file (the image) is a failed write; a fault on the reader's files is a failed
// read, unless it happens once and the retry gets through.
int expected_status(HostOp op, int occurrence, bool persistent, bool on_the_reader)
{
    if (op == HostOp::Open && occurrence == 1)
        return 36;
    if (op == HostOp::Lock)
        return kTavoReaderBusy;
    if (!on_the_reader)
        return kTavoWriteFailed;
    return persistent ? kTavoReadFailed : 0;
}

// Every call of an operation in a whole run, made to fail once and from then on: each run ends
// with the exact image and status 0, or with the status its fault must give, a line saying what
// failed, and the older image untouched. The images stay in memory. One test an operation, so
// that the sweeps run side by side.
class FaultSweep : public DumpTest, public testing::WithParamInterface<HostOp> {};

TEST_P(FaultSweep, EveryFailingCallEndsInTheImageOrTheRightFailure)
{
    const HostOp op = GetParam();
    ASSERT_EQ(run(), 0);
    const std::vector<std::string> calls = virtual_host_calls(op);
    const size_t expected_calls[] = {257, 257, 3, 3, 1, 1};   // Open .. Lock in a whole run
    ASSERT_EQ(calls.size(), expected_calls[int(op)]);

    for (int occurrence = 1; occurrence <= int(calls.size()); ++occurrence) {
        const std::string& target = calls[size_t(occurrence - 1)];
        for (bool persistent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "call " << occurrence << " on " << target
                                            << (persistent ? ", from then on" : ", once"));
            fresh_host();
            host_files()[kImageFileName] = older_image;
            virtual_host_fail(op, occurrence, persistent);
            const int status = run();
            ASSERT_EQ(status, expected_status(op, occurrence, persistent, target.starts_with("E:")))
                << output.substr(output.find_last_of('\r') + 1);
            if (status == 0) {
                expect_only_the_image(demo_image());
                continue;
            }
            expect_only_the_image(older_image);
            ASSERT_EQ(output.back(), '\n');
            const std::string last_line = output.substr(output.find_last_of('\r') + 1);
            ASSERT_GT(last_line.size(), 20u) << output;
        }
    }
}

std::string operation_name(const testing::TestParamInfo<HostOp>& info)
{
    const char* names[] = {"Open", "Read", "Create", "Write", "Rename", "Lock"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachOperation, FaultSweep,
                         testing::Values(HostOp::Open, HostOp::Read, HostOp::Create, HostOp::Write,
                                         HostOp::Rename, HostOp::Lock),
                         operation_name);

} // namespace
