// What the device layer needs from the operating system. Three hosts implement it and exactly one
// is chosen at link time: device/host_windows.cpp, device/host_linux.cpp, and the virtual host of
// the tests and the demo, reader/host_virtual.cpp, whose controls are in reader/virtual_host.h.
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

// ---- Time and console -------------------------------------------------------------------------

// host_sleep_ms and host_clock_ms (volume.h) are the host's own.

// Whether standard output is a console (rather than a file or a pipe).
bool host_stdout_is_console();

// Makes the console show our text, which is UTF-8 (file names, titles), as UTF-8, and puts its
// code page back as it was when the program ends. Nothing where consoles take UTF-8 already.
void host_console_utf8();

// Whether the console was made for this process alone (a double-click in Explorer, not a run from
// a shell) and standard input is that console: its window closes when the process ends.
bool host_console_is_own();
