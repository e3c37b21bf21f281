// The cartridge reader's drive: finding it, holding it, and the two whole-file primitives through
// which every file on it is read and written; with the clock and the waits its protocol keeps.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr int32_t kReadBufferSize = 0x400000;   // 4 MiB: every device read lands at its start
constexpr int kDriveRootSize = 260;
constexpr int kPathSize = kDriveRootSize + 32;   // a drive root and a file name

// The reader's drive ("E:" on Windows, a mount point on Linux) after a successful discovery.
extern char drive_root[kDriveRootSize];
// Aligned for reads that bypass the file cache; keeps its contents between reads.
extern uint8_t read_buffer[kReadBufferSize];

// Opens the file at path (host_open_reader_file), reads length bytes at offset through
// host_read_reader_file and closes it. Returns the bytes read, 0 if the file cannot be opened or
// the read fails.
int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset);

// Reads length bytes at offset of an existing file, bypassing the file cache. Returns the number
// of bytes read, 0 when the file cannot be opened. Bytes of buffer beyond those read are untouched.
int32_t read_file_at(const char* path, uint8_t* buffer, int32_t length, uint32_t offset);

// Writing a whole file on the drive (write_whole_file), the clock (host_clock_ms) and the waits
// (host_sleep_ms) are the platform's own entries, which platform.h describes.

// The reader's DUMP.ROM read into buffer (length bytes at offset), and command sectors written
// into its CMD.CMD: each through its own open, transfer and close, as tavo has them, or once
// hold_reader_files was called through one handle of each held for the run. Return the bytes
// read or written, 0 when the file cannot be opened.
int32_t read_dump_rom(uint8_t* buffer, int32_t length, uint32_t offset);
int32_t write_command_file(const uint8_t* buffer, int32_t length);

// Holds the reader's DUMP.ROM and CMD.CMD in drive_root open for the rest of the run, and takes
// the alignment of reads once: what a read or a command costs is then the transfer alone. A
// read or a write that fails closes its file; the next one opens it again, and goes on only when
// it is the file first opened there (a reader swapped mid-run is not read on).
void hold_reader_files();

// Closes what hold_reader_files holds and ends the hold: reads and commands open their files each
// time again.
void let_go_reader_files();

// How long a program waits for another one to finish with the reader before giving up.
constexpr uint32_t kReaderLockWaitMs = 5000;

// Takes the lock that lets one program at a time send commands to the reader in drive_root, waiting
// up to kReaderLockWaitMs while another program holds it; held until the process ends. Busy when
// the other program kept it all that time, Failed when the reader's drive cannot be locked.
ReaderLock lock_reader();

// Readies standard output: on a console each console_printf reaches it at once, as one write.
// Returns whether standard output is a console.
bool console_prepare();

// For a program that shows file names and titles beyond ASCII: makes its console, where it has
// one, show the UTF-8 they are written in as such (Windows; terminals elsewhere take it as it is).
void console_show_utf8();

// For a program whose report must be read: when its console window was made for it alone (a
// double-click in Explorer), waits at exit for Enter, saying so, lest the window close on the
// report. Nothing for a program run from a shell, or without a console.
void console_hold_at_exit();

// printf to standard output, shown at once on a console; elsewhere written out with each line.
// Every print of the helper programs goes through here, so that a failed one is noted (a closed
// pipe ends nothing once host_survive_closed_output was called: its write fails).
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output and tells whether every write to it went through: 0 when all did, or
// the errno of the first that failed (ENOSPC, EPIPE), a print or the flush.
int console_output_failure();

// printf to standard output only when console_prepare found it a console: for status lines that
// overwrite each other while work goes on, which in a file or a pipe would only pile up.
int console_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Draws line over the progress line before it, within an 80-column console lest it wrap; an
// empty line clears it. Printed as console_printf prints: whoever calls it knows it is shown.
void console_progress_line(const std::string& line);

// What reads of the reader's DUMP.ROM are aligned to: its drive's sector size, at most 4096 (the
// least a read there moves). Needs a found reader.
uint32_t reader_read_alignment();

// Builds the path of a file in the root of the reader's drive into out (kPathSize bytes).
void device_path(char* out, const char* file_name);

// Scans the drives for the reader: removable, labelled exactly as expected (the first 10 of its 16
// bytes), and holding the expected first three bytes at offset 32768 of T-DRIVER.DMP. Returns 1
// and leaves the drive in drive_root and the identification record in read_buffer, or 0.
uint8_t find_cart_reader(const char* expected);

// Takes drive (a mount point, "E:") as the reader's drive without a scan, for a reader the scan
// cannot see (a drive that is no block device): it must hold the identification record as a
// found reader does. Returns 1, leaving drive_root and read_buffer as find_cart_reader does, or 0.
uint8_t open_cart_reader(const char* drive, const char* expected);

// take_reader for a program that says it its own way: why not in *why (no_reader_words,
// reader_busy_words, reader_lock_words), nothing printed.
bool take_reader_quietly(const char* drive, std::string* why);

// Holds the reader in drive_root for the rest of the run (lock_reader). Says why not on standard
// output, ending with nothing_done. Returns success.
bool hold_reader(const char* nothing_done);

// ---- The helper programs' one voice ----------------------------------------------------------
// Each event sfc-rom and sfc-save both meet, worded once as "what happened; what to do".

// No reader found: names the three things to check; or the drive given does not exist, or is
// no reader's.
std::string no_reader_words(const char* drive);

// Another program holds the reader's lock: holder, as host_reader_lock_holder names it, or
// "another program" when empty.
std::string reader_busy_words(const std::string& holder);

// The reader's lock cannot be taken at all.
std::string reader_lock_words();

// The reader stopped answering while what ("the cartridge") was read.
std::string reader_lost_words(const char* what);

// An output that would replace path, without --force.
std::string output_exists_words(const std::string& path);

// An output that could not be created or written, with the system's reason and what to do (for a
// full disk, as the system's last failure tells, space freed or another folder); when its folder
// is the reader's own drive (a found reader in drive_root), that is said instead. The words name
// shown, where given, in place of path: a file not named yet ("the game's files in this folder").
// Defined with the files our programs write (output.cpp): it needs the output half.
std::string cannot_write_words(const std::string& path, const std::string& reason, const std::string& shown = "");

// An input that could not be read, with the system's reason.
std::string cannot_read_words(const std::string& path, const std::string& reason);

// Standard output sent into a file the run reads (what: "the dump"), which the report would write
// into.
std::string stdout_is_input_words(const std::string& what, const std::string& path);

// Standard output that could not be written, with the system's reason: the report is lost.
std::string report_lost_words(const std::string& reason);

// Whether path's folder is the root of the reader's drive in drive_root.
bool on_reader_drive(const std::string& path);

// Tells a problem on standard error: "PROGRAM: words (outcome)", the outcome left out when empty.
void say_problem(const char* program, const std::string& words, const char* outcome);

// What a helper program's library says on its way, told to the program that runs it, which
// chooses where it goes: the library words each event, and prints nothing itself.
struct Voice {
    // A line of the run's account, without its end of line.
    std::function<void(const std::string& line)> line;
    // A problem, "what happened; what to do", with the run's outcome ("nothing was written"),
    // empty or null for none.
    std::function<void(const std::string& words, const char* outcome)> problem;
    // The progress line, drawn over the one before; empty clears it.
    std::function<void(const std::string& line)> progress;
};

// The helper programs' voice on the console: lines on standard output, problems on standard
// error as say_problem tells them for program, and the progress line over itself within an
// 80-column console.
Voice console_voice(const char* program);

// Finds the reader (or takes the one at drive, when given, as open_cart_reader does; on Windows a
// bare letter, "E", is the drive E:) and holds it for the rest of the run. Says why not as a
// problem in voice, with nothing_done ("nothing was written"). Returns success.
bool take_reader(const Voice& voice, const char* drive, const char* nothing_done);

// voice.line and voice.problem with the words made from format as printf makes them.
void voice_line(const Voice& voice, const char* format, ...) __attribute__((format(printf, 2, 3)));
void voice_problem(const Voice& voice, const char* outcome, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
