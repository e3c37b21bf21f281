// Finds the cartridge reader among the drives (removable, labelled as expected, and carrying the
// identification record in T-DRIVER.DMP) and holds it for a run.
#include "volume.h"

#include "platform.h"

#include <cctype>
#include <cstring>
#include <string>

char drive_root[kDriveRootSize];

namespace {

constexpr int kLabelCompared = 10;
constexpr int kRecordCompared = 3;
constexpr uint32_t kRecordOffset = 0x8000;
constexpr int32_t kRecordLength = 1024;

// Reads the identification record of the drive in drive_root into read_buffer and checks it.
bool has_identification_record(const char* expected)
{
    char path[kPathSize];
    device_path(path, "T-DRIVER.DMP");
    const int32_t got = read_file_at(path, read_buffer, kRecordLength, kRecordOffset);
    read_buffer[16] = 0;
    return got >= kRecordCompared && std::memcmp(read_buffer, expected, kRecordCompared) == 0;
}

} // namespace

uint8_t find_cart_reader(const char* expected)
{
    for (const std::string& drive : host_list_drives()) {
        if (drive.size() >= sizeof drive_root)
            continue;
        std::memcpy(drive_root, drive.c_str(), drive.size() + 1);
        if (!host_is_removable(drive_root))
            continue;
        char label[kLabelSize] = {};
        host_volume_label(drive_root, label);
        if (std::memcmp(label, expected, kLabelCompared) != 0)
            continue;
        if (has_identification_record(expected))
            return 1;
    }
    return 0;
}

uint8_t open_cart_reader(const char* drive, const char* expected)
{
    if (std::strlen(drive) >= sizeof drive_root)
        return 0;
    std::strcpy(drive_root, drive);
    return has_identification_record(expected) ? 1 : 0;
}

ReaderLock lock_reader()
{
    constexpr uint32_t kPollMs = 100;
    constexpr int kLineWidth = 79;
    const uint32_t started = host_clock_ms();
    bool told = false;
    for (;;) {
        const ReaderLock lock = host_try_lock_reader(drive_root);
        if (lock != ReaderLock::Busy || host_clock_ms() - started >= kReaderLockWaitMs) {
            if (told)
                console_progress("%*s\r", kLineWidth, "");
            return lock;
        }
        // Seconds of waiting say what for, once, on the progress line.
        if (!told) {
            const std::string holder = host_reader_lock_holder(drive_root);
            console_progress("%-*.*s\r", kLineWidth, kLineWidth,
                             ("Waiting for " + (holder.empty() ? std::string("another program") : holder) +
                              " to finish with the reader (up to " + std::to_string(kReaderLockWaitMs / 1000) +
                              " s)").c_str());
            told = true;
        }
        host_sleep_ms(kPollMs);
    }
}

namespace {

// Why the reader in drive_root cannot be held for the run, or nullptr once it is held.
const char* hold_problem()
{
    switch (lock_reader()) {
    case ReaderLock::Taken:
        return nullptr;
    case ReaderLock::Busy:
        return "Another program is using the reader";
    case ReaderLock::Failed:
        break;
    }
    return "Could not lock the reader for this run";
}

} // namespace

bool hold_reader(const char* nothing_done)
{
    const char* problem = hold_problem();
    if (problem)
        console_printf("%s; %s\n", problem, nothing_done);
    return !problem;
}

bool take_reader_quietly(const char* drive, std::string* why)
{
    char reader_name[16] = "SFC";
    // A drive letter given without its colon means that drive, as Windows names it.
    char letter_drive[3] = {};
    if (drive && host_path_separator == '\\' && std::isalpha(uint8_t(drive[0])) && drive[1] == '\0') {
        letter_drive[0] = drive[0];
        letter_drive[1] = ':';
        drive = letter_drive;
    }
    const bool found = drive ? open_cart_reader(drive, reader_name) : find_cart_reader(reader_name);
    if (!found) {
        *why = no_reader_words(drive);
        return false;
    }
    switch (lock_reader()) {
    case ReaderLock::Taken:
        hold_reader_files();
        return true;
    case ReaderLock::Busy:
        *why = reader_busy_words(host_reader_lock_holder(drive_root));
        return false;
    case ReaderLock::Failed:
        break;
    }
    *why = reader_lock_words();
    return false;
}

bool take_reader(const Voice& voice, const char* drive, const char* nothing_done)
{
    std::string why;
    if (take_reader_quietly(drive, &why))
        return true;
    voice.problem(why, nothing_done);
    return false;
}
