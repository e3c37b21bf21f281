// What the files our programs write need from the operating system. Exactly one host implements
// it, chosen at link time: host_output_windows.cpp and host_output_linux.cpp here in device/, and
// the virtual host's output half, reader/host_virtual_output.cpp, for the tests and the demo.
// Besides what is declared here, each implements the entries output.h lists as the host's own.
#pragma once

#include "output.h"

#include <cstdint>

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

// Flushes the file to the disk and closes it, whatever the outcome. Returns success.
bool host_close_file(HostFile file);

// Renames the file from to path, replacing a file there only when replace is set, and only what
// host_can_replace allows, looked at just before the rename; the rename itself is made durable.
// On failure from stays where it was. Returns success.
bool host_place_file(const char* from, const char* path, bool replace);

// Renames the file at path to a new unique name beside it, never over anything, and puts that
// name into aside (kOutputPathSize bytes); only what host_can_replace allows is moved. Returns
// success.
bool host_set_aside(const char* path, char* aside);

// Whether a finished file can be renamed over path: a file, a link (itself replaced, never what
// it leads to) or nothing; not a directory, a device node, a FIFO or a socket, which
// host_last_error() then says.
bool host_can_replace(const char* path);

// Whether two names of files in one directory (no directory part, trailing dots and spaces
// dropped) are one file's where names are compared as Windows compares them, ignoring case.
bool host_same_name(const char* a, const char* b);

// Closes the file (if open) and removes it.
void host_discard_file(HostFile file, const char* temporary);
