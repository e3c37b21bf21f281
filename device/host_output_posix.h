// The seam inside the files our programs write on a POSIX system: what host_output_posix.cpp
// leaves to each system's own half (host_output_linux.cpp), and the tests' hook into it.
#pragma once

#include <signal.h>

#include <cstdint>

// ---- Each POSIX system's half -------------------------------------------------------------------

// Puts the file's bytes, or a directory's entries, on the disk itself before returning: not only
// into a drive's cache that a power cut loses. False, with errno set, when it cannot.
bool flush_to_disk(int fd);

// Puts from at to unless something is there already (errno EEXIST then), leaving no name behind
// but to on success. False, with errno set, when it cannot.
bool rename_without_replacing(const char* from, const char* to);

// The unique part of a temporary file's name at this attempt: random where the system can give it.
uint32_t random_name_part(int attempt);

// Gives the file length bytes on the disk, so that a full disk fails here and not in the middle
// of writing. False, with errno set, when it cannot.
bool reserve_space(int fd, int64_t length);

// Discards every signal of signals that is pending while blocked, so that unblocking them acts on
// none; the handlers stay as they were.
void drop_pending_signals(const sigset_t& signals);

// ---- For the tests ------------------------------------------------------------------------------

// Makes source(attempt) give the unique part of each temporary file's name in place of a random
// number, so that a test can plant a file at the name tried first; nullptr goes back to random.
void host_output_set_name_source(uint32_t (*source)(int attempt));
