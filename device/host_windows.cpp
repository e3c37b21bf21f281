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
alignas(kFallbackAlign) uint8_t last_sector[kFallbackAlign];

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
    const uint32_t whole = within - within % kFallbackAlign;
    const uint32_t got = read_at(file, buffer, whole, offset);
    if (got != whole)
        return got;
    const uint32_t tail = read_at(file, last_sector, kFallbackAlign, uint64_t(offset) + whole);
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

ReaderLock host_try_lock_reader(const char*)
{
    return ReaderLock::Taken;
}

uint32_t host_read_alignment(const char*)
{
    return kFallbackAlign;
}

namespace {

char last_error[256] = "no error";

void remember_error()
{
    std::snprintf(last_error, sizeof last_error, "error %lu", GetLastError());
}

} // namespace

HostFile host_create_temporary(const char* path, char* temporary)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(temporary, kOutputPathSize, "%s.%08lx.part", path,
                      GetTickCount() * 2654435761u + GetCurrentProcessId() + attempt);
        const HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return reinterpret_cast<HostFile>(file);
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    remember_error();
    temporary[0] = '\0';
    return kNoFile;
}

bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length)
{
    DWORD written = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(file), buffer, DWORD(length), &written, nullptr) &&
        written == DWORD(length))
        return true;
    remember_error();
    return false;
}

bool host_commit_file(HostFile file, const char* temporary, const char* path, bool replace)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    bool placed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    placed = placed && MoveFileExA(temporary, path, flags) != 0;
    if (!placed)
        remember_error();
    return placed;
}

void host_discard_file(HostFile file, const char* temporary)
{
    if (file != kNoFile)
        CloseHandle(reinterpret_cast<HANDLE>(file));
    if (temporary[0] != '\0')
        DeleteFileA(temporary);
}

void host_remove_on_interrupt(const char*)
{
}

const char* host_last_error()
{
    return last_error;
}

void host_sleep_ms(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

uint32_t host_clock_ms()
{
    return timeGetTime();
}

bool host_stdout_is_console()
{
    return _isatty(_fileno(stdout));
}
