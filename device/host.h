// What the device layer needs from the operating system. Exactly one host_*.cpp implements it and
// is chosen at link time: Windows, Linux, or the virtual host of the tests and the demo.
#pragma once

#include "volume.h"

#include <cstdint>
#include <string>
#include <vector>

// The alignment of unbuffered reads where the drive does not tell its own (covers 512- and
// 4096-byte sectors); no drive needs more.
constexpr uint32_t kFallbackAlign = 4096;

// Separates the drive root from a file name in device paths.
extern const char host_path_separator;

// ---- The reader's drive -----------------------------------------------------------------------

// The candidate drives, in scan order, each as the text that becomes drive_root.
std::vector<std::string> host_list_drives();

// Whether the drive is removable media.
bool host_is_removable(const char* drive);

// Fills label (kLabelSize bytes, zeroed by the caller) with the drive's volume label, if it has one.
void host_volume_label(const char* drive, char* label);

// What unbuffered reads of the file at path must be aligned to: the sector size of its drive, a
// power of two no larger than kFallbackAlign; kFallbackAlign where it cannot be told.
uint32_t host_read_alignment(const char* path);

// Reads length bytes at offset bypassing the file cache; buffer, length and offset are multiples of
// host_read_alignment(path). Opens only a regular file, without following a link and without
// blocking. Returns the bytes read (short at the end of the file), 0 if the file cannot be opened
// or the read fails.
int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset);

// write_whole_file (volume.h) is the host's own: it opens only an existing regular file, never
// creates one (a reader that has gone away leaves a bare mount point, where a command must not
// become a file), without following a link and without blocking, and counts the bytes only once
// they have been handed on to the device.

// Takes the lock that lets one program at a time send commands to the reader on drive, without
// waiting; once taken it is held until the process ends. Busy when another process holds it.
ReaderLock host_try_lock_reader(const char* drive);

// ---- Files our programs write on the host -----------------------------------------------------

// An open file of the host; kNoFile when there is none.
using HostFile = intptr_t;
constexpr HostFile kNoFile = -1;

// Creates a new, empty file under a unique name beside path, exclusively (never an existing file,
// never through a link), with the access rights a new file of the user gets, and puts its name
// into temporary (kOutputPathSize bytes). Returns kNoFile on failure.
HostFile host_create_temporary(const char* path, char* temporary);

// Sets aside the disk space of length bytes for a new file, so that writing them cannot fail for
// want of space. Writes still start at the file's beginning. Returns success.
bool host_reserve_file(HostFile file, int64_t length);

// Writes all length bytes after those written before (the first at the file's beginning, also
// after host_reserve_file). Returns success.
bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length);

// Flushes the file to the disk, closes it, and renames temporary to path, replacing a file there
// only when replace is set; the rename itself is made durable. The file is closed whatever the
// outcome; on failure the temporary file is left for the caller to discard. Returns success.
bool host_commit_file(HostFile file, const char* temporary, const char* path, bool replace);

enum class PathState { Free, Taken, CannotLook };

// What lies at path: nothing (Free); anything at all (Taken: a file, a directory, a link even
// when it leads nowhere); or CannotLook when the system will not say (no permission, a name too
// long), host_last_error() then telling why. An output that must not replace goes only where
// the path is Free.
PathState host_path_state(const char* path);

// Whether a finished file can be renamed over path: not when a directory is there, which
// host_last_error() then says.
bool host_can_replace(const char* path);

// Closes the file (if open) and removes it.
void host_discard_file(HostFile file, const char* temporary);

// At most this many files are removed by an interrupted run.
constexpr int kInterruptFiles = 4;

// Makes an interrupted run (Ctrl+C, termination, a closed console) remove the file at path
// before it ends, with any others named so.
void host_remove_on_interrupt(const char* path);

// Forgets a file host_remove_on_interrupt named.
void host_keep_on_interrupt(const char* path);

// Holds back interrupts (Ctrl+C, termination, a hang-up, a closed console) from here on: they
// neither end the run nor remove a file, but are noted, for work that must not stop half done.
void host_hold_interrupts();

// Whether an interrupt has come since host_hold_interrupts.
bool host_interrupt_came();

// Ends the hold; an interrupt that came meanwhile is taken as noted, not acted on. Returns
// whether one came.
bool host_release_interrupts();

// Why the last failed create, reservation, write, replace check or commit of a host file failed,
// in the system's words ("Permission denied").
const char* host_last_error();

// ---- Time and console -------------------------------------------------------------------------

void host_sleep_ms(uint32_t milliseconds);

// A millisecond clock that wraps at 2^32.
uint32_t host_clock_ms();

// Whether standard output is a console (rather than a file or a pipe).
bool host_stdout_is_console();
