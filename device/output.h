// The files our programs write on the computer (an image, a game file, a save): written under a
// unique temporary name beside their place and put there only once whole, so that an older file
// survives any failure and no planted file or link is ever written through.
#pragma once

#include <cstdint>

constexpr int kOutputPathSize = 4096;   // the path of a file our programs write

struct OutputFile {
    intptr_t handle;              // the host's file, open while the output is pending
    char path[kOutputPathSize];
    char temporary[kOutputPathSize];
};

// Creates the temporary file of an output to path, and has an interrupted run remove it. Returns
// success; on failure host_last_error() tells why.
bool output_open(OutputFile& file, const char* path);

// Makes sure the output can be put in place before the work that fills it: no directory stands in
// the way of its path, and the disk space of length bytes is set aside. On failure the temporary
// file is removed and host_last_error() tells why. Returns success.
bool output_reserve(OutputFile& file, int64_t length);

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

// ---- Implemented by the host (host_output.h) ---------------------------------------------------

enum class PathState { Free, Taken, CannotLook };

// What lies at path: nothing (Free); anything at all (Taken: a file, a directory, a link even
// when it leads nowhere); or CannotLook when the system will not say (no permission, a name too
// long), host_last_error() then telling why. An output that must not replace goes only where
// the path is Free.
PathState host_path_state(const char* path);

// Why the last failed output, reservation, replace check or path look failed, in the system's
// words ("Permission denied").
const char* host_last_error();

// At most this many files are removed by an interrupted run.
constexpr int kInterruptFiles = 4;

// Makes an interrupted run (Ctrl+C, Ctrl+\, termination, a hang-up, a closed console, a write
// into a closed pipe) remove the file at path before it ends, with any others named so: a set of
// files put in place one after another goes whole or not at all.
void host_remove_on_interrupt(const char* path);

// Forgets a file host_remove_on_interrupt named.
void host_keep_on_interrupt(const char* path);

// Holds back interrupts (Ctrl+C, Ctrl+Break, Ctrl+\, termination, a hang-up, a closed console)
// from here on: they neither end the run nor remove a file, but are noted, for work that must not
// stop half done. A write into a closed pipe (whose reader the same Ctrl+C ended) fails and ends
// nothing, to the end of the run, so that the status still tells how the work ended.
void host_hold_interrupts();

// Whether an interrupt has come since host_hold_interrupts.
bool host_interrupt_came();

// Ends the hold; an interrupt that came meanwhile is taken as noted, not acted on. Returns
// whether one came.
bool host_release_interrupts();
