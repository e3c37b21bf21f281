// The cartridge reader's drive: finding it, and the two whole-file primitives through which
// every file on it (and the image on the host) is read and written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kReadBufferSize = 0x400000;   // 4 MiB: every device read lands at its start
constexpr int kDriveRootSize = 260;
constexpr int kPathSize = kDriveRootSize + 32;   // a drive root and a file name
constexpr int kLabelSize = 100;

// The reader's drive ("E:" on Windows, a mount point on Linux) after a successful discovery.
extern char drive_root[kDriveRootSize];
// Aligned for reads that bypass the file cache; keeps its contents between reads.
extern uint8_t read_buffer[kReadBufferSize];

// Reads length bytes at offset of an existing file, bypassing the file cache. Returns the number
// of bytes read, 0 when the file cannot be opened. Bytes of buffer beyond those read are untouched.
int32_t read_file_at(const char* path, uint8_t* buffer, int32_t length, uint32_t offset);

// Creates or truncates the file at path and writes length bytes into it. Returns the number of
// bytes written, 0 when the file cannot be created.
int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length);

// Writes the file under a temporary name beside path and puts it in place of path only when all
// length bytes were written; an older file at path survives any failure. Returns success.
bool replace_whole_file(const char* path, const uint8_t* buffer, int32_t length);

// Builds the path of a file in the root of the reader's drive into out (kPathSize bytes).
void device_path(char* out, const char* file_name);

// Scans the drives for the reader: removable, labelled exactly as expected (the first 10 of its 16
// bytes), and holding the expected first three bytes at offset 32768 of T-DRIVER.DMP. Returns 1
// and leaves the drive in drive_root and the identification record in read_buffer, or 0.
uint8_t find_cart_reader(const char* expected);
