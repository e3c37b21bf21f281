// The Windows host of the files our programs write: each created under a unique name beside its
// place, never through a link, put there once flushed, and removed by a console that is
// interrupted or closed first.
#include "platform.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// A link planted at a temporary file's name is opened as itself, never followed.
constexpr DWORD kNoLink = FILE_FLAG_OPEN_REPARSE_POINT;

// The reason of the last failed call, kept here because the cleanup after a failure (closing,
// removing) may overwrite the thread's last error before the caller asks for it.
DWORD last_failure = ERROR_SUCCESS;

bool fail()
{
    last_failure = GetLastError();
    return false;
}

// Runs on its own thread when the console is interrupted or closed. Removing a file works while
// the main thread still holds it open (it was opened with FILE_SHARE_DELETE); it goes once the
// process ends, which the default handling after this one does.
BOOL WINAPI remove_pending_files(DWORD)
{
    remove_pending_outputs();
    return FALSE;
}

// A hold on interrupts: while set, the console control thread notes an interrupt and answers it.
std::atomic<bool> holding{false};
std::atomic<bool> interrupt_came{false};

// Registered after remove_pending_file, so asked first. Ctrl+C and Ctrl+Break are answered and
// end nothing; a closed console ends the process once a handler returns, so that one waits for
// the hold to end.
BOOL WINAPI hold_interrupt(DWORD event)
{
    if (!holding)
        return FALSE;
    interrupt_came = true;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        while (holding)
            Sleep(10);
    return TRUE;
}


// What last_failure holds when a device stands at an output path: no system error says it.
constexpr DWORD kNotAFileFailure = 0xFFFFFFFF;

// Whether path opens as a device (NUL, CON, COM1, a pipe) rather than a file or directory on a
// disk: such a name is never replaced. Opened without access, sharing everything, and never
// through a link.
bool is_device(const char* path)
{
    const HANDLE opened = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | kNoLink, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(opened);
    CloseHandle(opened);
    return type != FILE_TYPE_DISK;
}

} // namespace

HostFile host_create_temporary(const char* path, char* temporary)
{
    // Unique per process and attempt; CREATE_NEW never opens an existing file or link, so a
    // name someone else took only costs another try.
    DWORD sequence = GetCurrentProcessId() << 16 ^ GetTickCount();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++sequence) {
        if (!name_beside(temporary, path, sequence, "part")) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            break;
        }
        // FILE_SHARE_DELETE lets an interrupted run remove the file while it is still open.
        const HANDLE file =
            CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | kNoLink, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return HostFile(file);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    fail();
    temporary[0] = '\0';
    return kNoFile;
}

bool host_reserve_file(HostFile file, int64_t length)
{
    // Moving the end of the file takes its space from the disk at once (Wine does not implement
    // setting the allocation size alone); the writes then start over at the beginning.
    LARGE_INTEGER end{};
    end.QuadPart = length;
    const LARGE_INTEGER start{};
    return (SetFilePointerEx(HANDLE(file), end, nullptr, FILE_BEGIN) && SetEndOfFile(HANDLE(file)) &&
            SetFilePointerEx(HANDLE(file), start, nullptr, FILE_BEGIN)) ||
           fail();
}

bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(HANDLE(file), buffer, DWORD(length), &written, nullptr) || written == 0)
            return fail();
        buffer += written;
        length -= int32_t(written);
    }
    return true;
}

bool host_close_file(HostFile file)
{
    const bool flushed = FlushFileBuffers(HANDLE(file)) || fail();
    CloseHandle(HANDLE(file));
    return flushed;
}

bool host_place_file(const char* from, const char* path, bool replace)
{
    // Looked at again just before the rename, leaving only the moment between the two.
    if (!host_can_replace(path))
        return false;
    const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExA(from, path, how) || fail();
}

bool host_set_aside(const char* path, char* aside)
{
    aside[0] = '\0';
    if (!host_can_replace(path))
        return false;
    DWORD sequence = GetCurrentProcessId() << 16 ^ GetTickCount();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++sequence) {
        if (!name_beside(aside, path, sequence, "old")) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            break;
        }
        // Without MOVEFILE_REPLACE_EXISTING a name someone took only costs another try.
        if (MoveFileExA(path, aside, MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    fail();
    aside[0] = '\0';
    return false;
}

bool host_stdout_is_file(const char* path)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION shown;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(output, &shown))
        return false;
    // Opened for no access at all: only to ask which file it is.
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION named;
    const bool known = GetFileInformationByHandle(file, &named);
    CloseHandle(file);
    return known && shown.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           shown.nFileIndexHigh == named.nFileIndexHigh && shown.nFileIndexLow == named.nFileIndexLow;
}

PathState host_path_state(const char* path)
{
    // A link answers for itself: its attributes, not its target's.
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return is_device(path) ? PathState::Special : PathState::Taken;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return PathState::Free;
    fail();
    return PathState::CannotLook;
}

InputState host_input_state(const char* path, uint64_t* size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return InputState::Missing;
        fail();
        return InputState::CannotLook;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return InputState::Directory;
    if (is_device(path))
        return InputState::NotAFile;
    *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return InputState::File;
}

bool host_can_replace(const char* path)
{
    if (is_device(path)) {
        last_failure = kNotAFileFailure;
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    // What renaming a file over the directory would end in.
    SetLastError(ERROR_ACCESS_DENIED);
    return fail();
}

bool host_same_name(const char* a, const char* b)
{
    // The names as the file functions of the A family take them: in the ANSI code page (UTF-8 for
    // the programs whose manifest says so).
    static wchar_t wide_a[kOutputPathSize];
    static wchar_t wide_b[kOutputPathSize];
    const int length_a = MultiByteToWideChar(CP_ACP, 0, a, -1, wide_a, kOutputPathSize);
    const int length_b = MultiByteToWideChar(CP_ACP, 0, b, -1, wide_b, kOutputPathSize);
    if (length_a == 0 || length_b == 0)
        return std::strcmp(a, b) == 0;
    return CompareStringOrdinal(wide_a, length_a - 1, wide_b, length_b - 1, TRUE) == CSTR_EQUAL;
}

void host_discard_file(HostFile file, const char* temporary)
{
    if (file != kNoFile)
        CloseHandle(HANDLE(file));
    if (temporary[0])
        DeleteFileA(temporary);
}

void host_remove_file(const char* path)
{
    DeleteFileA(path);
}

bool host_catch_interrupts()
{
    return SetConsoleCtrlHandler(remove_pending_files, TRUE) != 0;
}

void host_hold_interrupts()
{
    static bool handler_set = false;
    interrupt_came = false;
    holding = true;
    if (!handler_set)
        handler_set = SetConsoleCtrlHandler(hold_interrupt, TRUE) != 0;
}

bool host_interrupt_came()
{
    return interrupt_came;
}

bool host_release_interrupts()
{
    holding = false;
    return interrupt_came;
}

bool host_last_error_is_full()
{
    return last_failure == ERROR_DISK_FULL || last_failure == ERROR_HANDLE_DISK_FULL;
}

const char* host_last_error()
{
    static char text[256];
    if (last_failure == kNotAFileFailure)
        return kNotAFile;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       last_failure, 0, text, sizeof text, nullptr);
    if (length == 0) {
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(last_failure));
        return text;
    }
    // System messages end in a period and CR LF; the caller's line has its own ending.
    size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '.' ||
                       text[end - 1] == ' '))
        --end;
    text[end] = '\0';
    return text;
}

