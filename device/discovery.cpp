// Finds the cartridge reader among the drives (removable, labelled as expected, and carrying the
// identification record in T-DRIVER.DMP) and holds it for a run.
#include "volume.h"

#include "host.h"

#include <cstring>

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
    const uint32_t started = host_clock_ms();
    for (;;) {
        const ReaderLock lock = host_try_lock_reader(drive_root);
        if (lock != ReaderLock::Busy || host_clock_ms() - started >= kReaderLockWaitMs)
            return lock;
        host_sleep_ms(kPollMs);
    }
}

bool hold_reader(const char* nothing_done)
{
    switch (lock_reader()) {
    case ReaderLock::Taken:
        return true;
    case ReaderLock::Busy:
        console_printf("Another program is using the reader; %s\n", nothing_done);
        return false;
    case ReaderLock::Failed:
        break;
    }
    console_printf("Could not lock the reader for this run; %s\n", nothing_done);
    return false;
}

bool take_reader(const char* drive, const char* nothing_done)
{
    char reader_name[16] = "SFC";
    const bool found = drive ? open_cart_reader(drive, reader_name) : find_cart_reader(reader_name);
    if (!found) {
        if (drive)
            console_printf("No cartridge reader at %s; %s\n", drive, nothing_done);
        else
            console_printf("No cartridge reader was found; %s\n", nothing_done);
        return false;
    }
    return hold_reader(nothing_done);
}
