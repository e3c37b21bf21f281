// The cartridge reader's drive: finding it, and the two whole-file primitives through which
// every file on it (and the image on the host) is read and written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kReadBufferSize = 0x400000;   // 4 MiB: every device read lands at its start
constexpr int kDriveRootSize = 260;
constexpr int kPathSize = kDriveRootSize + 32;   // a drive root and a file name
constexpr int kLabelSize = 100;
constexpr int kOutputPathSize = 4096;           // a file our programs write on the host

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

// A file our programs write on the host (an image, a save): written under a unique temporary name
// beside its path and put in place only once whole, so that an older file survives any failure
// and no planted file or link is ever written through.
struct OutputFile {
    intptr_t handle;              // the host's file, open while the output is pending
    char path[kOutputPathSize];
    char temporary[kOutputPathSize];
};

// Creates the temporary file of an output to path, and has an interrupted run remove it. Returns
// success; on failure host_last_error() tells why.
bool output_open(OutputFile& file, const char* path);

// Writes length bytes into the temporary file. On failure the temporary file is removed and
// host_last_error() tells why. Returns success.
bool output_write(OutputFile& file, const uint8_t* buffer, int32_t length);

// Flushes the temporary file and puts it in place of path, replacing an existing file only when
// replace is set. On failure the temporary file is removed and host_last_error() tells why.
// Returns success.
bool output_commit(OutputFile& file, bool replace);

// output_write, then output_commit.
bool output_finish(OutputFile& file, const uint8_t* buffer, int32_t length, bool replace);

// Removes the temporary file of an output that will not be finished.
void output_abandon(OutputFile& file);

// Removes the file an output put in place, when the set of files it belongs to cannot be whole.
void output_withdraw(OutputFile& file);

// Writes a whole file through an output (above) in one go. Returns success.
bool save_whole_file(const char* path, const uint8_t* buffer, int32_t length, bool replace);

// How long a program waits for another one to finish with the reader before giving up.
constexpr uint32_t kReaderLockWaitMs = 5000;

enum class ReaderLock { Taken, Busy, Failed };

// Takes the lock that lets one program at a time send commands to the reader in drive_root, waiting
// up to kReaderLockWaitMs while another program holds it; held until the process ends. Busy when
// the other program kept it all that time, Failed when the reader's drive cannot be locked.
ReaderLock lock_reader();

// Readies standard output: on a console each console_printf reaches it at once, as one write.
void console_prepare();

// printf to standard output, shown at once on a console; elsewhere written out with each line.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
