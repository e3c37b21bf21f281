// The files our programs write on the computer (an image, a game file, a save): written under a
// unique temporary name beside their place and put there only once whole, so that an older file
// survives any failure and no planted file or link is ever written through; a run's set of files
// replaces the older ones all or none.
#pragma once

#include "platform.h"

#include <cstdint>
#include <string>
#include <vector>

struct OutputFile {
    HostFile handle;              // the host's file, open while the output is pending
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
// replace is set, and never anything but a file. On failure the temporary file is removed and
// host_last_error() tells why. Returns success.
bool output_commit(OutputFile& file, bool replace);

// output_write, then output_commit.
bool output_finish(OutputFile& file, const uint8_t* buffer, int32_t length, bool replace);

// Removes the temporary file of an output that will not be finished.
void output_abandon(OutputFile& file);

// One file of a run's set: its path and its whole contents.
struct SetFile {
    const char* path;
    const uint8_t* bytes;
    int32_t length;
};

// The most files one set holds: each is removed by an interrupt while it is pending.
constexpr int kMaxSetFiles = 4;

// Writes a run's files (count, at most kMaxSetFiles) as one set: each whole beside its place
// first, then all put in place, the older files they replace kept aside under unique names
// until every new one is there, and brought back if any step fails. An interrupt before the
// files go in place leaves the older set; one during that short swap is held until it is done
// (so not to be called while interrupts are held). Returns -1, or the index of the file that
// failed, host_last_error() telling why; every older file is then where it was.
int write_file_set(const SetFile* files, int count, bool replace);

// Writes a whole file through an output (above) in one go. Returns success.
bool save_whole_file(const char* path, const uint8_t* buffer, int32_t length, bool replace);

// Whether two paths a run writes would be one file: names compared as Windows compares them
// (host_same_name, trailing dots and spaces dropped), in one directory however each path reaches
// it ("out", "./out", a link to out), or one existing file however each reaches it (a link, a
// hard link). Where a directory cannot be looked at, its paths are compared as names are.
bool output_same_file(const char* a, const char* b);

// Why a run's set of files is refused before anything is read or written.
enum class SetRefusal {
    None,
    InputTwice,   // input `file` and the earlier input `other` are one file
    Stdout,       // standard output goes into input `other`
    Input,        // file would be input `other`, which a run only reads
    SameFile,     // file and the earlier other would be one file
    NotAFile,     // a device node, FIFO or socket stands at file's path
    Exists,       // something stands at file's path, and the set does not replace
    CannotLook,   // the system will not say what stands there (host_last_error() tells why)
};

struct SetCheck {
    SetRefusal refusal = SetRefusal::None;
    int file = -1;    // the file refused (InputTwice: the input)
    int other = -1;   // InputTwice, Stdout, Input: the input; SameFile: the earlier file it would be
};

// Checks a run's set (count files) and the files it reads (inputs) before any is read or written:
// first that no input is named twice (one existing file however reached), that standard output
// goes into none (host_stdout_is_file), then that no file of the set would be an input
// (output_same_file), nor two of the set one file, then each path in turn as a set that replaces
// only when replace is set may take it. The first refusal found: an input is never written,
// whatever replace says.
SetCheck check_file_set(const SetFile* files, int count, const std::vector<const char*>& inputs, bool replace);

// A file given to be read, as it stands: what is there, its size, or why it cannot be read (no
// such file, a directory, the system's reason) in the helper programs' words (volume.h).
struct InputFile {
    InputState state = InputState::Missing;
    std::string problem;   // empty when it is a file that can be read
    uint64_t size = 0;
};
InputFile look_at_input(const char* path);

// Why an output failed is host_last_error()'s, and work that must not stop half done holds the
// interrupts with host_hold_interrupts(): the platform's own entries, which platform.h describes.
