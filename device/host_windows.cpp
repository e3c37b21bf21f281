// The Windows host: drives from the logical drive mask, the kernel32 file calls behind the two
// whole-file primitives, Sleep and the multimedia clock.
#include "host.h"
#include "volume.h"

#include <windows.h>
#include <mmsystem.h>

#include <io.h>
#include <cstdio>
#include <cstring>

const char host_path_separator = '\\';

namespace {

constexpr int kDriveCount = 26;

// Drive queries document the root with its trailing backslash ("E:\"); Wine's own drives refuse
// the bare "E:" for some of them.
struct DriveRoot {
    char text[4];
};

DriveRoot root_of(const char* drive)
{
    return DriveRoot{{drive[0], ':', '\\', '\0'}};
}

// The last, partial sector of a file is read here rather than into the caller's buffer.
alignas(kUnbufferedAlign) uint8_t last_sector[kUnbufferedAlign];

// The file's size, or 0 where it is not known.
uint64_t size_of(HANDLE file)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) && size.QuadPart > 0 ? uint64_t(size.QuadPart) : 0;
}

// One read at offset, which the OVERLAPPED record carries for a synchronous handle (no separate
// seek that could fail on its own). Returns the bytes read, 0 when the read fails.
uint32_t read_at(HANDLE file, uint8_t* buffer, uint32_t length, uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = DWORD(offset);
    position.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, buffer, length, &got, &position) ? got : 0;
}

// Unbuffered reads move whole sectors, so one ending inside the file's last sector could also
// overwrite the caller's buffer past the end of the file, where the caller keeps older data.
// Whole sectors go straight into the buffer; that last, partial one goes through last_sector.
uint32_t read_within_file(HANDLE file, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const uint64_t size = size_of(file);
    if (size == 0 || size >= uint64_t(offset) + length)
        return read_at(file, buffer, length, offset);
    if (size <= offset)
        return 0;
    const uint32_t within = uint32_t(size - offset);
    const uint32_t whole = within - within % kUnbufferedAlign;
    const uint32_t got = read_at(file, buffer, whole, offset);
    if (got != whole)
        return got;
    const uint32_t tail = read_at(file, last_sector, kUnbufferedAlign, uint64_t(offset) + whole);
    const uint32_t kept = tail < within - whole ? tail : within - whole;
    std::memcpy(buffer + whole, last_sector, kept);
    return whole + kept;
}

} // namespace

std::vector<std::string> host_list_drives()
{
    // Card readers show empty slots as removable drives; asking one for its label must fail
    // quietly instead of stopping the scan with a "no disk in the drive" dialog.
    SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    std::vector<std::string> drives;
    DWORD mask = GetLogicalDrives();
    for (int index = 0; index < kDriveCount; ++index, mask >>= 1) {
        if (mask & 1)
            drives.push_back(std::string{char('A' + index), ':'});
    }
    return drives;
}

bool host_is_removable(const char* drive)
{
    return GetDriveTypeA(root_of(drive).text) == DRIVE_REMOVABLE;
}

void host_volume_label(const char* drive, char* label)
{
    // A failed query leaves the caller's zeroed buffer as it was, which no expected label matches.
    GetVolumeInformationA(root_of(drive).text, label, kLabelSize, nullptr, nullptr, nullptr, nullptr,
                          0);
}

int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_NO_BUFFERING, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    const uint32_t got = read_within_file(file, buffer, length, offset);
    CloseHandle(file);
    return int32_t(got);
}

int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length)
{
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    if (length > 0)
        WriteFile(file, buffer, DWORD(length), &written, nullptr);
    CloseHandle(file);
    return int32_t(written);
}

bool host_replace_file(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void host_remove_file(const char* path)
{
    DeleteFileA(path);
}

void host_sleep_ms(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

uint32_t host_clock_ms()
{
    return timeGetTime();
}

void host_prepare_console()
{
    // In C++ builds printf is mingw's own formatter, which hands the stream one character at a
    // time, so the runtime's per-call console flush never applies. An unbuffered stdout on a
    // console shows every progress line at once whichever C runtime is linked; pipes and files
    // keep the runtime's block buffering.
    if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}
