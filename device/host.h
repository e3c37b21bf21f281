// What the device layer needs from the operating system. Exactly one host_*.cpp implements it and
// is chosen at link time: Windows, Linux, or the virtual host of the tests and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Unbuffered reads must start, end and land on multiples of this (covers 512- and 4096-byte sectors).
constexpr uint32_t kUnbufferedAlign = 4096;

// Separates the drive root from a file name in device paths.
extern const char host_path_separator;

// The candidate drives, in scan order, each as the text that becomes drive_root.
std::vector<std::string> host_list_drives();

// Whether the drive is removable media.
bool host_is_removable(const char* drive);

// Fills label (kLabelSize bytes, zeroed by the caller) with the drive's volume label, if it has one.
void host_volume_label(const char* drive, char* label);

// Reads length bytes at offset bypassing the file cache; buffer, length and offset are multiples of
// kUnbufferedAlign. Returns the bytes read (short at the end of the file), 0 if the file cannot be
// opened or the read fails.
int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset);

// Puts the file at from in place of the file at to (replacing it). Returns success.
bool host_replace_file(const char* from, const char* to);

// Removes a file; failure is not an error the caller can act on.
void host_remove_file(const char* path);

void host_sleep_ms(uint32_t milliseconds);

// A millisecond clock that wraps at 2^32.
uint32_t host_clock_ms();

// Makes every print to standard output visible at once when it is a console.
void host_prepare_console();
