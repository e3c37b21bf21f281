// The Windows host of the reader's drive: drives from the logical drive mask, the reader's files
// opened so that neither a link nor another program's open handle can turn a read or a command
// aside, and the reader's lock.
#include "platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char host_path_separator = '\\';

namespace {

constexpr int kDriveCount = 26;

// Other programs (a virus scanner looking at a drive that just appeared, a file viewer) may hold
// the reader's files open; sharing both ways lets them and us work side by side.
constexpr DWORD kShareReaderFile = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A link planted in place of one of the reader's files is opened as itself, never followed.
constexpr DWORD kNoLink = FILE_FLAG_OPEN_REPARSE_POINT;

// Drive queries document the root with its trailing backslash ("E:\"); Wine's own drives refuse
// the bare "E:" for some of them.
struct DriveRoot {
    char text[4];
};

DriveRoot root_of(const char* drive)
{
    return DriveRoot{{drive[0], ':', '\\', '\0'}};
}

bool has_drive_letter(const char* path)
{
    const char letter = char(path[0] & ~0x20);
    return letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

// Whether the open handle is a plain file on a disk: not a link, a directory, a device or a pipe.
bool is_regular_file(HANDLE file)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    constexpr DWORD kNotPlain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (information.dwFileAttributes & kNotPlain) == 0;
}

// Opens one of the reader's files, or gives INVALID_HANDLE_VALUE when it is missing or not a
// regular file. Never creates one: where the reader has gone away, the drive holds none.
HANDLE open_reader_file(const char* path, DWORD access, DWORD flags)
{
    const HANDLE file =
        CreateFileA(path, access, kShareReaderFile, nullptr, OPEN_EXISTING, flags | kNoLink, nullptr);
    if (file == INVALID_HANDLE_VALUE || is_regular_file(file))
        return file;
    CloseHandle(file);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
}

// One read at offset, which the OVERLAPPED record carries for a synchronous handle (no separate
// seek that could fail on its own). Returns the bytes read, -1 when the read fails.
int64_t read_at(HostFile file, uint8_t* buffer, uint32_t length, uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = DWORD(offset);
    position.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    return ReadFile(HANDLE(file), buffer, length, &got, &position) ? int64_t(got) : -1;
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

bool host_drive_exists(const char* drive)
{
    // "E:" alone is the current folder of E:, present only when the drive is; its root says so.
    const bool letter = std::strlen(drive) == 2 && drive[1] == ':';
    if (GetFileAttributesA(letter ? root_of(drive).text : drive) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_DRIVE;
}

void host_volume_label(const char* drive, char* label)
{
    // A failed query leaves the caller's zeroed buffer as it was, which no expected label matches.
    GetVolumeInformationA(root_of(drive).text, label, kLabelSize, nullptr, nullptr, nullptr, nullptr,
                          0);
}

uint32_t host_read_alignment(const char* path)
{
    if (!has_drive_letter(path))
        return kFallbackAlign;
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceA(root_of(path).text, &sectors_per_cluster, &bytes_per_sector,
                           &free_clusters, &clusters))
        return kFallbackAlign;
    return is_usable_alignment(bytes_per_sector) ? bytes_per_sector : kFallbackAlign;
}

HostFile host_open_reader_file(const char* path, bool for_commands, FileIdentity* identity, uint64_t* size)
{
    const HANDLE file = for_commands ? open_reader_file(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL)
                                     : open_reader_file(path, GENERIC_READ, FILE_FLAG_NO_BUFFERING);
    BY_HANDLE_FILE_INFORMATION information;
    if (file == INVALID_HANDLE_VALUE)
        return kNoFile;
    if (!GetFileInformationByHandle(file, &information)) {
        CloseHandle(file);
        return kNoFile;
    }
    *identity = {information.dwVolumeSerialNumber,
                 uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
    *size = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    return HostFile(file);
}

int32_t host_read_reader_file(HostFile file, uint64_t size, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const int64_t got = read_within_file(file, size, buffer, length, offset, read_at);
    return got < 0 ? 0 : int32_t(got);
}

// Written in place at the start, emptied only when an earlier write went further (never when it is
// empty: Wine extends a file to its new end before cutting it there, a stray one-byte write); a
// command counts as sent only once it has left the drive's cache for the reader.
int32_t host_write_reader_file(HostFile file, const uint8_t* buffer, int32_t length, uint64_t* size)
{
    if (*size > uint64_t(length)) {
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(HANDLE(file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(HANDLE(file)))
            return 0;
        *size = 0;
    }
    OVERLAPPED start{};
    DWORD written = 0;
    if (!WriteFile(HANDLE(file), buffer, DWORD(length), &written, &start))
        return 0;
    *size = *size > written ? *size : written;
    return FlushFileBuffers(HANDLE(file)) ? int32_t(written) : 0;
}

void host_close_reader_file(HostFile file)
{
    CloseHandle(HANDLE(file));
}

int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length)
{
    // Opened without truncating, so that nothing is cut short before the file is known to be the
    // reader's own; emptied only then.
    const HANDLE file = open_reader_file(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // An empty file is left alone: Wine extends a file to its new end before cutting it there,
    // which would send the reader a stray one-byte write.
    LARGE_INTEGER size{};
    const bool emptied = (GetFileSizeEx(file, &size) && size.QuadPart == 0) || SetEndOfFile(file);
    DWORD written = 0;
    if (emptied && length > 0)
        WriteFile(file, buffer, DWORD(length), &written, nullptr);
    // A command counts as sent only once it has left the drive's cache for the reader.
    if (!emptied || !FlushFileBuffers(file))
        written = 0;
    CloseHandle(file);
    return int32_t(written);
}

namespace {

// The name of the reader's lock, or of the note naming its holder (suffix "-holder"), from the
// serial number of its drive's volume; empty when the drive has none.
std::string lock_name(const char* scope, const char* drive, const char* suffix)
{
    DWORD serial = 0;
    if (!GetVolumeInformationA(root_of(drive).text, nullptr, 0, &serial, nullptr, nullptr, nullptr,
                               0))
        return "";
    char name[64];
    std::snprintf(name, sizeof name, "%s\\tavo-reader-%08lX%s", scope, static_cast<unsigned long>(serial),
                  suffix);
    return name;
}

constexpr DWORD kHolderSize = 128;

// Leaves "PROGRAM (pid N)" where another program waiting for the reader finds it: a mutex tells
// no one who holds it. Local to the session, since only an administrator may share memory
// across sessions; a program of another session is then "another program".
void note_holder(const char* drive)
{
    const std::string name = lock_name("Local", drive, "-holder");
    const HANDLE note = name.empty() ? nullptr
                                     : CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                          kHolderSize, name.c_str());
    if (!note)
        return;
    char* view = static_cast<char*>(MapViewOfFile(note, FILE_MAP_WRITE, 0, 0, kHolderSize));
    if (!view)
        return;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program = path;
    program = program.substr(program.find_last_of("\\/") + 1);
    if (program.size() > 4 && _stricmp(program.c_str() + program.size() - 4, ".exe") == 0)
        program.resize(program.size() - 4);
    std::snprintf(view, kHolderSize, "%s (pid %lu)", program.c_str(),
                  static_cast<unsigned long>(GetCurrentProcessId()));
    // The mapping and its view stay until the process ends, as the lock does.
}

} // namespace

std::string host_reader_lock_holder(const char* drive)
{
    const std::string name = lock_name("Local", drive, "-holder");
    const HANDLE note = name.empty() ? nullptr : OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (!note)
        return "";
    std::string holder;
    if (const char* view = static_cast<const char*>(MapViewOfFile(note, FILE_MAP_READ, 0, 0, kHolderSize))) {
        holder.assign(view, strnlen(view, kHolderSize - 1));
        UnmapViewOfFile(view);
    }
    CloseHandle(note);
    return holder;
}

ReaderLock host_try_lock_reader(const char* drive)
{
    static HANDLE held = nullptr;
    if (held)
        return ReaderLock::Taken;
    // The global namespace, because the reader is one device for every session on the computer
    // (another user's, a remote desktop's); ordinary users may create mutexes there.
    const std::string name = lock_name("Global", drive, "");
    if (name.empty())
        return ReaderLock::Failed;
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex) {
        // Another user's run created it, with a default security that keeps us out; it exists
        // only while a program holds it.
        const bool busy = GetLastError() == ERROR_ACCESS_DENIED;
        return busy ? ReaderLock::Busy : ReaderLock::Failed;
    }
    switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:   // its last holder ended without letting go; the reader is free now
        held = mutex;
        note_holder(drive);
        return ReaderLock::Taken;
    case WAIT_TIMEOUT:
        CloseHandle(mutex);
        return ReaderLock::Busy;
    default:
        CloseHandle(mutex);
        return ReaderLock::Failed;
    }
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
    return _isatty(_fileno(stdout)) != 0;
}

// A write into a closed pipe fails with EPIPE (ERROR_NO_DATA): there is no signal to ignore.
void host_survive_closed_output() {}

namespace {

UINT code_page_before = 0;

void restore_code_page()
{
    // The streams are flushed only after the exit handlers: what they hold is ours, in UTF-8.
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(code_page_before);
}

} // namespace

void host_console_utf8()
{
    // The runtime's text mode hands a console each byte as a character of its own, which breaks
    // every UTF-8 sequence apart; bytes as they are reach the console whole, and a console ends a
    // line at a bare LF as at CR LF.
    for (FILE* stream : {stdout, stderr})
        if (_isatty(_fileno(stream)))
            _setmode(_fileno(stream), _O_BINARY);
    // Unbuffered, a message may reach the console a byte at a time (Wine's runtime does so), which
    // splits its UTF-8 sequences just the same: it gathers in a buffer, flushed when it is whole.
    if (_isatty(_fileno(stderr)))
        std::setvbuf(stderr, nullptr, _IOFBF, 4096);
    code_page_before = GetConsoleOutputCP();
    if (code_page_before == 0 || code_page_before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;   // no console, or one that needs nothing
    // The console is shared with the shell that started us, which expects its own back.
    std::atexit(restore_code_page);
}

bool host_console_is_own()
{
    DWORD processes[2];
    DWORD mode;
    // A console with no window shown is a terminal's (Wine run from a Unix shell), which outlives us.
    return GetConsoleProcessList(processes, 2) == 1 && IsWindowVisible(GetConsoleWindow()) &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}
