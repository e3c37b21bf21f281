// Finding the reader among the drives of the virtual host: type, label, order and record.
#include "volume.h"
#include "virtual_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kExpected[16] = "SFC";

// A T-DRIVER.DMP whose bytes from offset 32768 on are tail.
std::vector<uint8_t> driver_file(const std::string& tail)
{
    std::vector<uint8_t> bytes(0x8000 + tail.size(), 0);
    tail.copy(reinterpret_cast<char*>(bytes.data()) + 0x8000, tail.size());
    return bytes;
}

void add_drive(char letter, const std::string& label, bool removable, const char* record)
{
    VirtualDrive& drive = virtual_drive(letter);
    drive.label = label;
    drive.removable = removable;
    if (record)
        drive.files["T-DRIVER.DMP"] = driver_file(record);
}

const std::string kRecord = std::string("SFC-READER v1.0 identification") + std::string(1000, 'x');

struct DriveSpec {
    char letter;
    std::string label;
    bool removable;
    const char* record;   // nullptr: no T-DRIVER.DMP
};

struct DiscoveryCase {
    const char* name;
    std::vector<DriveSpec> drives;
    const char* found;    // the drive_root expected, nullptr when no reader is found
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

// No drives, no faults, and nothing left in the read buffer by an earlier test.
class FreshHost : public testing::Test {
protected:
    void SetUp() override
    {
        virtual_host_reset();
        std::memset(read_buffer, 0, sizeof read_buffer);
    }
};

class DiscoveryTest : public FreshHost, public testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, FindsTheFirstRemovableDriveLabelledSfcWithItsRecord)
{
    for (const DriveSpec& drive : GetParam().drives)
        add_drive(drive.letter, drive.label, drive.removable, drive.record);
    const uint8_t found = find_cart_reader(kExpected);
    if (GetParam().found) {
        EXPECT_EQ(found, 1);
        EXPECT_STREQ(drive_root, GetParam().found);
    } else {
        EXPECT_EQ(found, 0);
    }
}

const char* const kRecordText = kRecord.c_str();

INSTANTIATE_TEST_SUITE_P(
    Drives, DiscoveryTest,
    testing::Values(
        DiscoveryCase{"RemovableSfcWithRecord", {{'E', "SFC", true, kRecordText}}, "E:"},
        DiscoveryCase{"NoDrives", {}, nullptr},
        DiscoveryCase{"LowerCaseLabel", {{'E', "sfc", true, kRecordText}}, nullptr},
        DiscoveryCase{"LongerLabel", {{'E', "SFC2", true, kRecordText}}, nullptr},
        DiscoveryCase{"ShorterLabel", {{'E', "SF", true, kRecordText}}, nullptr},
        DiscoveryCase{"NoLabel", {{'E', "", true, kRecordText}}, nullptr},
        DiscoveryCase{"FixedDrive", {{'C', "SFC", false, kRecordText}}, nullptr},
        DiscoveryCase{"LowerLetterWins",
                      {{'F', "SFC", true, kRecordText}, {'D', "SFC", true, kRecordText}}, "D:"},
        DiscoveryCase{"NoDriverFileThenAReader",
                      {{'D', "SFC", true, nullptr}, {'G', "SFC", true, kRecordText}}, "G:"},
        DiscoveryCase{"FileEndsAtTheRecord", {{'E', "SFC", true, ""}}, nullptr},
        DiscoveryCase{"OtherRecordThenAReader",
                      {{'D', "SFC", true, "SFX reader"}, {'E', "SFC", true, kRecordText}}, "E:"},
        DiscoveryCase{"OnlyTheFirstThreeBytesCount", {{'E', "SFC", true, "SFC"}}, "E:"},
        DiscoveryCase{"FixedSfcBeforeARemovableOne",
                      {{'C', "SFC", false, kRecordText}, {'E', "SFC", true, kRecordText}}, "E:"}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, LeavesTheRecordInTheReadBufferWithByte16Cleared)
{
    add_drive('E', "SFC", true, kRecordText);
    ASSERT_EQ(find_cart_reader(kExpected), 1);
    const std::vector<uint8_t> file = driver_file(kRecord);
    EXPECT_EQ(0, std::memcmp(read_buffer, file.data() + 0x8000, 16));
    EXPECT_EQ(read_buffer[16], 0);
    EXPECT_EQ(0, std::memcmp(read_buffer + 17, file.data() + 0x8000 + 17, 1024 - 17));
}

TEST_F(DiscoveryTest, StopsProbingAfterTheFirstReader)
{
    add_drive('D', "SFC", true, kRecordText);
    add_drive('E', "SFC", true, kRecordText);
    ASSERT_EQ(find_cart_reader(kExpected), 1);
    EXPECT_EQ(virtual_host_count(HostOp::Open), 1);
}

TEST_F(DiscoveryTest, ARecordCutShortCannotPassOnStaleBufferBytes)
{
    // What an earlier read left in the buffer must not complete a record of two bytes.
    std::memcpy(read_buffer, "SFC", 3);
    add_drive('E', "SFC", true, "SF");
    EXPECT_EQ(find_cart_reader(kExpected), 0);
}

TEST_F(DiscoveryTest, AFailedOpenOfTheRecordSkipsTheDrive)
{
    add_drive('D', "SFC", true, kRecordText);
    add_drive('E', "SFC", true, kRecordText);
    virtual_host_fail(HostOp::Open, 1, false);
    ASSERT_EQ(find_cart_reader(kExpected), 1);
    EXPECT_STREQ(drive_root, "E:");
}

// Taking the reader for a run: found or named, then held, and every failure said in one line that
// ends with what the program did not do (tavo's man page, its exit statuses).
struct TakeCase {
    const char* name;
    const char* drive;          // --drive, nullptr: found by the scan
    bool reader_at_e;           // the reader is drive E:
    uint32_t locked_until_ms;   // another program holds the reader until then; 0: nobody
    const char* holder;         // what the system says of that program
    bool lock_fails;
    bool taken;
    const char* said;
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class TakeReaderTest : public FreshHost, public testing::WithParamInterface<TakeCase> {};

TEST_P(TakeReaderTest, FindsOrOpensTheReaderHoldsItAndSaysWhyNot)
{
    const TakeCase& c = GetParam();
    if (c.reader_at_e)
        add_drive('E', "SFC", true, kRecordText);
    add_drive('F', "DATA", false, nullptr);
    virtual_drive('E').locked_until_ms = c.locked_until_ms;
    virtual_drive('E').lock_holder = c.holder;
    if (c.lock_fails)
        virtual_host_fail(HostOp::Lock, 1, true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool taken = take_reader(console_voice("sfc-save"), c.drive, "nothing was written");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(taken, c.taken);
    if (c.taken) {
        EXPECT_STREQ(drive_root, "E:");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TakeReaderTest,
    testing::Values(
        TakeCase{"FoundAndFree", nullptr, true, 0, "", false, true, ""},
        TakeCase{"NamedAndFree", "E:", true, 0, "", false, true, ""},
        TakeCase{"FreedWhileWaiting", nullptr, true, kReaderLockWaitMs / 2, "sfc-rom (pid 42)", false, true, ""},
        // A letter alone names the drive, as Windows names drives.
        TakeCase{"NamedByLetterAlone", "E", true, 0, "", false, true, ""},
        // Every problem on standard error, "PROGRAM: what happened; what to do (outcome)"; no
        // reader names the three things to check, and a drive the user named is told apart:
        // missing, or no reader's.
        TakeCase{"NoneFound", nullptr, false, 0, "", false, false,
                 "sfc-save: no cartridge reader was found; check that the reader is plugged in and its "
                 "drive is labelled SFC, or name its drive with --drive (nothing was written)\n"},
        TakeCase{"NamedDriveIsNoReader", "F:", true, 0, "", false, false,
                 "sfc-save: F: is not a cartridge reader's drive (no T-DRIVER.DMP with the reader's "
                 "identification); check that the reader is plugged in and that F: is its drive, or "
                 "leave --drive out to look for the reader (nothing was written)\n"},
        TakeCase{"LetterAloneIsNoReader", "F", true, 0, "", false, false,
                 "sfc-save: F: is not a cartridge reader's drive (no T-DRIVER.DMP with the reader's "
                 "identification); check that the reader is plugged in and that F: is its drive, or "
                 "leave --drive out to look for the reader (nothing was written)\n"},
        TakeCase{"NamedDriveMissing", "G:", true, 0, "", false, false,
                 "sfc-save: G: does not exist; give --drive the reader's drive (where it is mounted, or "
                 "its letter, E:), or leave --drive out to look for the reader (nothing was written)\n"},
        TakeCase{"HeldByAnotherProgram", nullptr, true, kReaderLockWaitMs * 2, "", false, false,
                 "sfc-save: another program is using the reader; let it finish, or close it, and try "
                 "again (nothing was written)\n"},
        TakeCase{"HeldByANamedProgram", nullptr, true, kReaderLockWaitMs * 2, "sfc-rom (pid 42)", false, false,
                 "sfc-save: sfc-rom (pid 42) is using the reader; let it finish, or close it, and try "
                 "again (nothing was written)\n"},
        TakeCase{"CannotBeLocked", "E:", true, 0, "", true, false,
                 "sfc-save: could not lock the reader for this run; unplug it, plug it in again and "
                 "try again (nothing was written)\n"}),
    [](const testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

// Seconds of waiting for another program's lock say whom for on a console's progress line, then
// clear it; off a console, nothing (the table above).
TEST_F(FreshHost, WaitingForTheReaderSaysForWhomOnAConsole)
{
    for (const std::string holder : {"sfc-rom (pid 42)", ""}) {
        SCOPED_TRACE(holder);
        virtual_host_reset();
        add_drive('E', "SFC", true, kRecordText);
        virtual_drive('E').locked_until_ms = kReaderLockWaitMs / 2;
        virtual_drive('E').lock_holder = holder;
        virtual_host_stdout_console(true);
        console_prepare();
        testing::internal::CaptureStdout();
        const bool taken = take_reader(console_voice("sfc-save"), nullptr, "nothing was written");
        const std::string printed = testing::internal::GetCapturedStdout();
        virtual_host_stdout_console(false);
        console_prepare();
        EXPECT_TRUE(taken);
        const std::string line = "Waiting for " + (holder.empty() ? "another program" : holder) +
                                 " to finish with the reader (up to 5 s)";
        EXPECT_EQ(printed, line + std::string(79 - line.size(), ' ') + "\r" + std::string(79, ' ') + "\r");
    }
}

} // namespace
