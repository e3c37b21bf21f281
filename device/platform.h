// The platform contract: every entry a platform implements for the device layer, each with what
// it must do and how it fails. Exactly one implementation is linked into a program: Windows
// (device/host_windows.cpp, host_output_windows.cpp), Linux (host_linux.cpp, and for the files
// host_output_posix.cpp with host_output_linux.cpp) or the virtual host of the tests and the demo
// (reader/host_virtual.cpp, host_virtual_output.cpp).
// volume.h and output.h are the portable APIs above it; doc/porting.md tells how to add a platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- What the entries speak of ------------------------------------------------------------------

// The alignment of unbuffered reads where the drive does not tell its own (covers 512- and
// 4096-byte sectors); no drive needs more.
constexpr uint32_t kFallbackAlign = 4096;

constexpr int kLabelSize = 100;          // a volume label with its terminating zero
constexpr int kOutputPathSize = 4096;    // the path of a file our programs write

enum class ReaderLock { Taken, Busy, Failed };

// An open file of the host; kNoFile when there is none.
using HostFile = intptr_t;
constexpr HostFile kNoFile = -1;

enum class PathState { Free, Taken, Special, CannotLook };

// Why an output path where a device node, FIFO or socket stands is refused ("PATH: " before it).
constexpr const char* kNotAFile = "not a file but a device, FIFO or socket, which is never replaced";

// ---- The reader's drive -------------------------------------------------------------------------

// Separates the drive root from a file name in device paths.
extern const char host_path_separator;

// The candidate drives, in scan order, each as the text that becomes drive_root ("E:", a mount
// point). None when they cannot be listed.
std::vector<std::string> host_list_drives();

// Whether the drive is removable media; false when it cannot be told.
bool host_is_removable(const char* drive);

// Whether drive, as a user named it, is there at all: a folder or a present drive letter. True
// when that cannot be told, so that only a drive surely missing is said to be.
bool host_drive_exists(const char* drive);

// Fills label (kLabelSize bytes, zeroed by the caller) with the drive's volume label, if it has one;
// leaves it untouched when the label cannot be read.
void host_volume_label(const char* drive, char* label);

// What unbuffered reads of the file at path must be aligned to: the sector size of its drive, a
// power of two no larger than kFallbackAlign; kFallbackAlign where it cannot be told.
uint32_t host_read_alignment(const char* path);

// Empties the existing file at path and writes length bytes into it. Opens only an existing regular
// file, never creates one (a reader that has gone away leaves a bare mount point, where a command
// must not become a file), without following a link and without blocking. Returns the bytes
// written, counted only once they have been handed on to the device; 0 when the file cannot be
// opened or the bytes do not reach the device.
int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length);

// What tells one file from another: equal numbers are the same file on the same volume. A
// reader plugged in again, or another one in its place, shows other numbers.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens one of the reader's files: for reads that bypass the file cache or, with for_commands, for
// commands. Opens only an existing regular file, without following a link and without blocking. Puts the
// file's identity into *identity and its size (0 where the file system does not say) into *size.
// Returns kNoFile when the file cannot be opened.
HostFile host_open_reader_file(const char* path, bool for_commands, FileIdentity* identity, uint64_t* size);

// Reads length bytes at offset of a file host_open_reader_file opened for reads, of size bytes as
// it said, bypassing the file cache (read_within_file below keeps the bytes past the end of the
// file); buffer, length and offset are multiples of host_read_alignment of its path. Returns the
// bytes read (short at the end of the file), 0 when the read fails.
int32_t host_read_reader_file(HostFile file, uint64_t size, uint8_t* buffer, uint32_t length, uint32_t offset);

// Writes length bytes at the start of a file host_open_reader_file opened for commands, as one
// write, and returns only once they have been handed on to the device. A file holding more than
// length bytes (*size, which the call keeps up to date) is emptied first: the device may be sent
// whole blocks of the file, and a command left behind from an earlier, longer write would then
// reach the reader again. Returns the bytes written; 0 when they do not reach the device.
int32_t host_write_reader_file(HostFile file, const uint8_t* buffer, int32_t length, uint64_t* size);

// Closes a file host_open_reader_file opened.
void host_close_reader_file(HostFile file);

// Takes the lock that lets one program at a time send commands to the reader on drive, without
// waiting; once taken it is held until the process ends, and taking it again is Taken. Busy when
// another process holds it, Failed when the drive cannot be locked (no command file there).
ReaderLock host_try_lock_reader(const char* drive);

// The program that holds the reader's lock on drive, in words for a user: its name and process
// id, "sfc-rom (pid 1234)"; empty when the system does not say (another user's, say).
std::string host_reader_lock_holder(const char* drive);

// ---- Time and console ---------------------------------------------------------------------------

// Waits milliseconds, also when a signal comes meanwhile.
void host_sleep_ms(uint32_t milliseconds);

// A monotonic millisecond clock that wraps at 2^32.
uint32_t host_clock_ms();

// Whether standard output is a console (rather than a file or a pipe).
bool host_stdout_is_console();

// Makes a write to a standard output whose reader has gone (a closed pipe) fail, with the run
// going on, instead of ending the run there. Nothing where such a write fails anyway.
void host_survive_closed_output();

// Makes the console show our text, which is UTF-8 (file names, titles), as UTF-8, and puts its
// code page back as it was when the program ends. Nothing where consoles take UTF-8 already.
void host_console_utf8();

// Whether the console was made for this process alone (a double-click in Explorer, not a run from
// a shell) and standard input is that console: its window closes when the process ends. False
// where there is no such thing.
bool host_console_is_own();

// ---- The files our programs write ---------------------------------------------------------------
// Every entry that fails leaves the reason for host_last_error().

// Creates a new, empty file under a unique name beside path, exclusively (never an existing file,
// never through a link), with the access rights a new file of the user gets, and puts its name
// into temporary (kOutputPathSize bytes; "" on failure). Returns kNoFile on failure.
HostFile host_create_temporary(const char* path, char* temporary);

// Sets aside the disk space of length bytes for a new file, so that writing them cannot fail for
// want of space. Writes still start at the file's beginning. Returns success.
bool host_reserve_file(HostFile file, int64_t length);

// Writes all length bytes after those written before (the first at the file's beginning, also
// after host_reserve_file). Returns success.
bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length);

// Flushes the file to the disk and closes it, whatever the outcome. Returns success.
bool host_close_file(HostFile file);

// Renames the file from to path, replacing a file there only when replace is set, and only what
// host_can_replace allows, looked at just before the rename; the rename itself is made durable.
// On failure from stays where it was. Returns success.
bool host_place_file(const char* from, const char* path, bool replace);

// Renames the file at path to a new unique name beside it, never over anything, and puts that
// name into aside (kOutputPathSize bytes; "" on failure); only what host_can_replace allows is
// moved. Returns success.
bool host_set_aside(const char* path, char* aside);

// Whether a finished file can be renamed over path: a file, a link (itself replaced, never what
// it leads to) or nothing; not a directory, a device node, a FIFO or a socket (kNotAFile).
bool host_can_replace(const char* path);

// What lies at path: nothing (Free); a file, a directory, or a link even when it leads nowhere
// (Taken); a device node, FIFO or socket, which no output replaces (Special); or CannotLook when
// the system will not say (no permission, a name too long).
PathState host_path_state(const char* path);

// Whether standard output goes into the file at path (sent there with > or >>, however that
// was named): a report printed would be written into it. False where either cannot be looked at.
bool host_stdout_is_file(const char* path);

enum class InputState { File, Missing, Directory, NotAFile, CannotLook };

// What stands at path for a program to read, a link followed (an input is the user's own): a
// file with its size in *size, nothing, a directory, something else (a device), or CannotLook
// when the system will not say.
InputState host_input_state(const char* path, uint64_t* size);

// Whether two names of files in one directory (no directory part, trailing dots and spaces
// dropped) are one file's where names are compared as Windows compares them, ignoring case.
// Never fails.
bool host_same_name(const char* a, const char* b);

// Closes the file (if not kNoFile) and removes the file named temporary (if not ""), without
// flushing it; failures are ignored.
void host_discard_file(HostFile file, const char* temporary);

// Removes the file at path. Called from an interrupt, so it must be safe there: in a signal
// handler (async-signal-safe) or on a console's control thread while the main thread runs on.
void host_remove_file(const char* path);

// Why the last failed entry above failed, in the system's words ("Permission denied").
const char* host_last_error();

// Whether the last failed entry above failed for want of disk space (or of the user's quota):
// another name would not help, space freed or another disk would.
bool host_last_error_is_full();

// ---- Interrupts ---------------------------------------------------------------------------------

// Makes every interrupt that would end the run (Ctrl+C, Ctrl+Break, Ctrl+\, termination, a
// hang-up, a closed console, a write into a closed pipe) call remove_pending_outputs() before the
// run ends as it would have; one the run was started to ignore stays ignored. Called once, before
// the first output. Returns success; on failure it is tried again at the next output.
bool host_catch_interrupts();

// Holds back those interrupts from here on: they neither end the run nor remove a file, but are
// noted, for work that must not stop half done. A write into a closed pipe (whose reader the same
// Ctrl+C ended) fails and ends nothing, to the end of the run, so that the status still tells how
// the work ended.
void host_hold_interrupts();

// Whether an interrupt has come since host_hold_interrupts.
bool host_interrupt_came();

// Ends the hold; an interrupt that came meanwhile is taken as noted, not acted on. Returns
// whether one came.
bool host_release_interrupts();

// ---- Given to the platforms: portable pieces they build on --------------------------------------

// Reads up to length bytes at offset of an open file into buffer. Returns the bytes read (fewer
// at the end of the file), -1 when the read fails.
using FileRead = int64_t (*)(HostFile file, uint8_t* buffer, uint32_t length, uint64_t offset);

// An unbuffered read through read_at of a file of size bytes (0 where the file system does not
// say) that leaves the caller's buffer past the end of the file untouched. Returns the bytes
// read, -1 when the first read fails. (device/files.cpp)
int64_t read_within_file(HostFile file, uint64_t size, uint8_t* buffer, uint32_t length,
                         uint32_t offset, FileRead read_at);

// Whether a sector size a drive reports can align unbuffered reads: a power of two no larger than
// kFallbackAlign. (device/files.cpp)
bool is_usable_alignment(uint32_t align);

// How many unique names a platform tries for a temporary or set-aside file before giving up: a
// name taken means another program took it, and a few more tries get past it.
constexpr int kNameAttempts = 100;

// Puts into name (kOutputPathSize bytes) the name beside path of a temporary file (ending "part")
// or of an older file set aside ("old"), made unique by unique: "PATH.0000002a.part". Returns
// false when it does not fit. (device/output.cpp)
bool name_beside(char* name, const char* path, uint32_t unique, const char* ending);

// Removes the temporary files of the outputs still pending, through host_remove_file; what the
// interrupts host_catch_interrupts catches call. Safe in a signal handler. (device/output.cpp)
void remove_pending_outputs();

// host_input_state's answer by stat, for the POSIX systems and the virtual host's real files,
// without keeping the error: on CannotLook, errno says why. (device/input_state_posix.cpp)
InputState stat_input_state(const char* path, uint64_t* size);
