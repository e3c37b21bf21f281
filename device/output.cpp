// The portable half of the files our programs write: each put in place only once its new
// contents are complete, and removed again when anything on the way fails; a run's set swapped
// in whole.
#include "output.h"
#include "utf8_path.h"

#include "volume.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The temporary files an interrupt removes, read by the platform's interrupt (a signal handler,
// a console's control thread): a slot counts only once its name is whole, and is taken off
// whole, so that a file is removed once and never by half a name.
char pending_files[kMaxSetFiles][kOutputPathSize];
std::atomic<bool> pending[kMaxSetFiles];
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the pending flags");

// Has an interrupted run remove the file at path before it ends, with any others named so: a set
// of files put in place one after another goes whole or not at all.
void remove_on_interrupt(const char* path)
{
    static bool caught = false;
    for (int slot = 0; slot < kMaxSetFiles; ++slot) {
        if (pending[slot])
            continue;
        std::snprintf(pending_files[slot], sizeof pending_files[slot], "%s", path);
        pending[slot] = true;
        break;
    }
    if (!caught)
        caught = host_catch_interrupts();
}

// Forgets a file remove_on_interrupt named.
void keep_on_interrupt(const char* path)
{
    for (int slot = 0; slot < kMaxSetFiles; ++slot)
        if (pending[slot] && std::strcmp(pending_files[slot], path) == 0)
            pending[slot] = false;
}

} // namespace

bool name_beside(char* name, const char* path, uint32_t unique, const char* ending)
{
    return std::snprintf(name, kOutputPathSize, "%s.%08x.%s", path, unique, ending) < kOutputPathSize;
}

void remove_pending_outputs()
{
    for (int slot = 0; slot < kMaxSetFiles; ++slot)
        if (pending[slot].exchange(false))
            host_remove_file(pending_files[slot]);
}

bool output_open(OutputFile& file, const char* path)
{
    file.path[0] = '\0';
    // The host says why a path is too long; the temporary name beside it is the longer one, so
    // once that fits the path fits too.
    file.handle = host_create_temporary(path, file.temporary);
    if (file.handle == kNoFile)
        return false;
    std::snprintf(file.path, sizeof file.path, "%s", path);
    remove_on_interrupt(file.temporary);
    return true;
}

bool output_reserve(OutputFile& file, int64_t length)
{
    if (host_can_replace(file.path) && host_reserve_file(file.handle, length))
        return true;
    output_abandon(file);
    return false;
}

bool output_write(OutputFile& file, const uint8_t* buffer, int32_t length)
{
    if (host_write_file(file.handle, buffer, length))
        return true;
    output_abandon(file);
    return false;
}

bool output_commit(OutputFile& file, bool replace)
{
    // The file is closed whether or not it can then be put in place.
    const bool closed = host_close_file(file.handle);
    file.handle = kNoFile;
    if (!closed || !host_place_file(file.temporary, file.path, replace)) {
        output_abandon(file);
        return false;
    }
    keep_on_interrupt(file.temporary);
    file.temporary[0] = '\0';
    return true;
}

bool output_finish(OutputFile& file, const uint8_t* buffer, int32_t length, bool replace)
{
    return output_write(file, buffer, length) && output_commit(file, replace);
}

void output_abandon(OutputFile& file)
{
    host_discard_file(file.handle, file.temporary);
    keep_on_interrupt(file.temporary);
    file.handle = kNoFile;
    file.temporary[0] = '\0';
}

namespace {

// Writes each file of a set whole beside its place and closes it. Returns how many are ready:
// all of them, or the index of the one that failed, whose temporary file is gone (the others'
// stay for the caller).
int prepare_set(const SetFile* files, int count, OutputFile* outputs)
{
    for (int k = 0; k < count; ++k) {
        OutputFile& output = outputs[k];
        if (!output_open(output, files[k].path) || !output_write(output, files[k].bytes, files[k].length))
            return k;
        // A directory or a device in the way is found before any older file is touched.
        const bool closed = host_can_replace(output.path) && host_close_file(output.handle);
        output.handle = kNoFile;
        if (!closed) {
            output_abandon(output);
            return k;
        }
    }
    return count;
}

// Puts the ready files of a set in place, each older one moved aside first when replacing.
// Returns how many went in place; asides[k] names where file k's older one went ("" for none).
int swap_in_set(OutputFile* outputs, int count, bool replace, char (*asides)[kOutputPathSize])
{
    for (int k = 0; k < count; ++k) {
        const char* path = outputs[k].path;
        asides[k][0] = '\0';
        if (replace && host_path_state(path) != PathState::Free && !host_set_aside(path, asides[k]))
            return k;
        // Never replacing here: whatever stands at the path now came after the aside.
        if (!host_place_file(outputs[k].temporary, path, false))
            return k;
    }
    return count;
}

// Takes a set back out after the file at index placed failed to go in place: the new files in
// place are removed, the older ones brought back, the temporary files not placed removed.
void undo_set(OutputFile* outputs, int count, int placed, char (*asides)[kOutputPathSize])
{
    for (int k = 0; k < count; ++k) {
        const bool aside = k <= placed && asides[k][0];
        if (k < placed && !aside)
            host_discard_file(kNoFile, outputs[k].path);
        // Over the new file in one rename; where the new one never came, into the empty place.
        if (aside)
            host_place_file(asides[k], outputs[k].path, k < placed);
        if (k < placed)
            keep_on_interrupt(outputs[k].temporary);
        else
            output_abandon(outputs[k]);
    }
}

} // namespace

int write_file_set(const SetFile* files, int count, bool replace)
{
    // One file goes in place in one rename, over its older one: old or new, whatever comes.
    if (count == 1) {
        OutputFile output;
        const SetFile& file = files[0];
        return output_open(output, file.path) && output_finish(output, file.bytes, file.length, replace) ? -1 : 0;
    }
    OutputFile outputs[kMaxSetFiles];
    const int ready = prepare_set(files, count, outputs);
    if (ready < count) {
        for (int k = 0; k < ready; ++k)
            output_abandon(outputs[k]);
        return ready;
    }
    // Several take several renames: an interrupt among them would leave some new files and some
    // old, so it waits (the renames take a moment; bringing back older files from a signal
    // handler would take as long and be far harder to get right).
    char asides[kMaxSetFiles][kOutputPathSize];
    host_hold_interrupts();
    const int placed = swap_in_set(outputs, count, replace, asides);
    if (placed < count)
        undo_set(outputs, count, placed, asides);
    else
        for (int k = 0; k < count; ++k) {
            keep_on_interrupt(outputs[k].temporary);
            if (asides[k][0])
                host_discard_file(kNoFile, asides[k]);
        }
    host_release_interrupts();
    return placed < count ? placed : -1;
}

bool save_whole_file(const char* path, const uint8_t* buffer, int32_t length, bool replace)
{
    const SetFile file{path, buffer, length};
    return write_file_set(&file, 1, replace) < 0;
}

namespace {

// A name as Windows keeps it: without trailing dots and spaces.
std::string kept_name(const std::string& name)
{
    const size_t end = name.find_last_not_of(". ");
    return end == std::string::npos ? "" : name.substr(0, end + 1);
}

bool same_name(const std::string& a, const std::string& b)
{
    return host_same_name(kept_name(a).c_str(), kept_name(b).c_str());
}

// Whether a and b are one file that exists, however each reaches it: another spelling of its
// path, a link, a hard link, another case where the file system folds it.
bool one_existing_file(const char* a, const char* b)
{
    std::error_code error;
    return std::filesystem::equivalent(utf8_path(a), utf8_path(b), error);
}

} // namespace

bool output_same_file(const char* a, const char* b)
{
    const std::string first = a;
    const std::string second = b;
    const size_t first_name = first.find_last_of("/\\") + 1;
    const size_t second_name = second.find_last_of("/\\") + 1;
    if (same_name(first.substr(first_name), second.substr(second_name))) {
        const std::string first_directory = first_name ? first.substr(0, first_name) : ".";
        const std::string second_directory = second_name ? second.substr(0, second_name) : ".";
        std::error_code error;
        if (std::filesystem::equivalent(utf8_path(first_directory), utf8_path(second_directory), error) ||
            (error && same_name(first_directory, second_directory)))
            return true;
    }
    return one_existing_file(a, b);
}

InputFile look_at_input(const char* path)
{
    InputFile input;
    input.state = host_input_state(path, &input.size);
    switch (input.state) {
    case InputState::File:
        break;
    case InputState::Missing:
        input.problem = std::string(path) + ": no such file; check the name";
        break;
    case InputState::Directory:
        input.problem = std::string(path) + " is a directory, not a file; name a file in it";
        break;
    case InputState::NotAFile:
        input.problem = cannot_read_words(path, "not a file but a device, FIFO or socket");
        break;
    case InputState::CannotLook:
        input.problem = cannot_read_words(path, host_last_error());
        break;
    }
    return input;
}

SetCheck check_file_set(const SetFile* files, int count, const std::vector<const char*>& inputs, bool replace)
{
    // Inputs all exist by now: only what they are tells them apart, never how they are spelt.
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (one_existing_file(inputs[i], inputs[k]))
                return {SetRefusal::InputTwice, int(i), int(k)};
    for (size_t k = 0; k < inputs.size(); ++k)
        if (host_stdout_is_file(inputs[k]))
            return {SetRefusal::Stdout, -1, int(k)};
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < inputs.size(); ++k)
            if (output_same_file(files[i].path, inputs[k]))
                return {SetRefusal::Input, i, int(k)};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < i; ++k)
            if (output_same_file(files[i].path, files[k].path))
                return {SetRefusal::SameFile, i, k};
    for (int i = 0; i < count; ++i) {
        const PathState state = host_path_state(files[i].path);
        if (state == PathState::Special)
            return {SetRefusal::NotAFile, i};
        if (state == PathState::Taken && !replace)
            return {SetRefusal::Exists, i};
        if (state == PathState::CannotLook && !replace)
            return {SetRefusal::CannotLook, i};
    }
    return {};
}

// Worded with the reader's events (volume.h), but here, beside the files it is about: what to do
// follows the output half's last failure.
std::string cannot_write_words(const std::string& path, const std::string& reason, const std::string& shown)
{
    const std::string& named = shown.empty() ? path : shown;
    if (drive_root[0] && on_reader_drive(path))
        return "cannot write " + named + ": it would be on the reader's own drive, which holds only "
               "the reader's files; run from another folder, or name one with -o";
    // Another name does not make room.
    if (host_last_error_is_full())
        return "cannot write " + named + ": " + reason + "; free some space on its disk, or write it to "
               "another folder";
    return "cannot write " + named + ": " + reason + "; write it elsewhere (another folder, or another name)";
}
