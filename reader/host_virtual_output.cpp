// The in-process host's output half: files our programs write, kept in memory (or, for the demo,
// in the current directory), with a disk that can fill, directories in the way, files that appear
// at a commit, and interrupts that come at a chosen call. Names are compared as on Linux
// (device/name_case.cpp), which is as Windows compares them.
#include "host_virtual_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// What a full disk says, as Linux words it.
constexpr const char* kNoSpace = "No space left on device";

// Puts a finished host file in place; on disk when the program asked for real files.
bool store_host_file(const std::string& name, std::vector<uint8_t>&& bytes)
{
    if (!host().real_files) {
        host().files[name] = std::move(bytes);
        return true;
    }
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Removes a file of the host: a pending one from memory, a placed one from where it was put.
void remove_host_file(const std::string& name)
{
    if (host().files.erase(name) == 0 && host().real_files && !name.empty())
        std::remove(name.c_str());
}

} // namespace

void virtual_host_plant_on_commit(const std::string& path, const std::vector<uint8_t>& bytes)
{
    host().planted[path] = bytes;
}

void virtual_host_interrupt_at(HostOp op, int occurrence)
{
    host().interrupt_op = op;
    host().interrupt_occurrence = occurrence;
}

int virtual_host_unheld_interrupts()
{
    return host().unheld_interrupts;
}

void virtual_host_use_real_files()
{
    host().real_files = true;
}

std::map<std::string, std::vector<uint8_t>>& virtual_host_files()
{
    return host().files;
}

std::set<std::string>& virtual_host_directories()
{
    return host().directories;
}

std::set<std::string>& virtual_host_devices()
{
    return host().devices;
}

void virtual_host_set_free_space(int64_t bytes)
{
    host().free_space = bytes;
}

HostFile host_create_temporary(const char* path, char* temporary)
{
    temporary[0] = '\0';
    if (fails(HostOp::Create, path) || target_of(path).on_drive)
        return kNoFile;
    const HostFile handle = host().next_handle++;
    name_beside(temporary, path, uint32_t(handle), "part");
    host().open_files[handle] = temporary;
    host().files[temporary].clear();
    return handle;
}

bool host_reserve_file(HostFile, int64_t length)
{
    if (length <= host().free_space)
        return true;
    host().last_error = kNoSpace;
    return false;
}

bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length)
{
    const std::string& name = host().open_files.at(file);
    if (length > host().free_space) {
        host().last_error = kNoSpace;
        return false;
    }
    const bool failing = fails(HostOp::Write, name.c_str());
    std::vector<uint8_t>& bytes = host().files[name];
    const size_t start = bytes.size();
    const size_t count = size_t(failing ? length / 2 : length);
    // memcpy rather than insert: the sanitizers' checked copy behind a debug build's insert
    // costs a whole image's worth of time per run.
    bytes.resize(start + count);
    std::memcpy(bytes.data() + start, buffer, count);
    return !failing;
}

bool host_close_file(HostFile file)
{
    host().open_files.erase(file);
    return true;
}

bool host_place_file(const char* from, const char* path, bool replace)
{
    std::vector<uint8_t> existing;
    if (fails(HostOp::Rename, path))
        return false;
    if (const auto planted = host().planted.find(path); planted != host().planted.end()) {
        store_host_file(path, std::move(planted->second));
        host().planted.erase(planted);
    }
    if (!replace && host_file_bytes(path, existing)) {
        host().last_error = "File exists";
        return false;
    }
    if (!host_can_replace(path))
        return false;
    std::vector<uint8_t> bytes = std::move(host().files[from]);
    host().files.erase(from);
    return store_host_file(path, std::move(bytes));
}

bool host_set_aside(const char* path, char* aside)
{
    aside[0] = '\0';
    std::vector<uint8_t> bytes;
    if (fails(HostOp::Rename, path) || !host_can_replace(path) || !host_file_bytes(path, bytes))
        return false;
    // Kept in memory, where a temporary file waits, even when the program asked for real files.
    name_beside(aside, path, uint32_t(host().next_handle++), "old");
    host().files[aside] = std::move(bytes);
    remove_host_file(path);
    return true;
}

// Standard output is the test's own, never a file of the host's.
bool host_stdout_is_file(const char*)
{
    return false;
}

PathState host_path_state(const char* path)
{
    if (host().devices.count(path))
        return PathState::Special;
    if (!host().real_files)
        return host().files.count(path) != 0 ? PathState::Taken : PathState::Free;
    struct stat info {};
    if (lstat(path, &info) == 0)
        return PathState::Taken;
    if (errno == ENOENT)
        return PathState::Free;
    host().last_error = std::strerror(errno);
    return PathState::CannotLook;
}

InputState host_input_state(const char* path, uint64_t* size)
{
    if (host().devices.count(path))
        return InputState::NotAFile;
    if (!host().real_files) {
        const auto file = host().files.find(path);
        if (file == host().files.end())
            return InputState::Missing;
        *size = file->second.size();
        return InputState::File;
    }
    const InputState state = stat_input_state(path, size);
    if (state == InputState::CannotLook)
        host().last_error = std::strerror(errno);
    return state;
}

bool host_can_replace(const char* path)
{
    if (host().devices.count(path)) {
        host().last_error = kNotAFile;
        return false;
    }
    if (!host().directories.count(path))
        return true;
    host().last_error = "Is a directory";
    return false;
}

void host_discard_file(HostFile file, const char* temporary)
{
    host().open_files.erase(file);
    remove_host_file(temporary);
}

void host_remove_file(const char* path)
{
    remove_host_file(path);
}

// The virtual host's interrupts come at a chosen call (virtual_host_interrupt_at), never as
// signals, so there is nothing to catch.
bool host_catch_interrupts()
{
    return true;
}

void host_hold_interrupts()
{
    host().holding = true;
    host().interrupt_came = false;
}

bool host_interrupt_came()
{
    return host().interrupt_came;
}

bool host_release_interrupts()
{
    host().holding = false;
    return host().interrupt_came;
}

const char* host_last_error()
{
    return host().last_error.c_str();
}

bool host_last_error_is_full()
{
    return host().last_error == kNoSpace;
}

