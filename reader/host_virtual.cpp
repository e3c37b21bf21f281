// The in-process host: drives A: to Z: holding virtual readers or plain files, files of the host
// in memory (or, for the demo, in the current directory), injected faults, a virtual clock, and
// Windows' alignment rule for unbuffered reads.
#include "host.h"
#include "reader.h"
#include "volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

const char host_path_separator = '\\';

namespace {

struct Fault {
    int occurrence = 0;   // 0: none
    bool persistent = false;
};

struct VirtualHost {
    std::map<char, VirtualDrive> drives;
    std::vector<std::string> calls[int(HostOp::Count)];
    Fault faults[int(HostOp::Count)] = {};
    int misaligned_reads = 0;
    uint32_t clock_ms = 0;
    bool real_files = false;
    std::map<std::string, std::vector<uint8_t>> files;
    // The temporary name of each open host file; its bytes are kept in files, in memory even
    // when the program asked for real files, until it is put in place.
    std::map<HostFile, std::string> open_files;
    HostFile next_handle = 1;
    bool reader_locked = false;
    std::vector<std::pair<HostOp, std::string>> call_order;
    std::map<std::string, std::vector<uint8_t>> planted;   // appear at the next commit there
    HostOp interrupt_op = HostOp::Count;
    int interrupt_occurrence = 0;
    bool holding = false;
    bool interrupt_came = false;
    int unheld_interrupts = 0;
    std::set<std::string> directories;             // host paths taken by a directory
    int64_t free_space = INT64_MAX;                // what the host's disk can still take
    std::string last_error = "no error";
};

VirtualHost& host()
{
    static VirtualHost state;
    return state;
}

// Records a call of op on path and tells whether it is one that must fail.
bool fails(HostOp op, const char* path)
{
    VirtualHost& h = host();
    auto& calls = h.calls[int(op)];
    calls.push_back(path);
    h.call_order.emplace_back(op, path);
    const int call = int(calls.size());
    if (op == h.interrupt_op && call == h.interrupt_occurrence) {
        if (h.holding)
            h.interrupt_came = true;
        else
            ++h.unheld_interrupts;
    }
    const Fault& fault = h.faults[int(op)];
    const bool failing = fault.occurrence > 0 &&
                         (call == fault.occurrence || (fault.persistent && call > fault.occurrence));
    if (failing)
        h.last_error = "Input/output error (injected)";
    return failing;
}

// What a path names: a file on a virtual drive ("E:\NAME"), or a file of the host.
struct Target {
    bool on_drive = false;
    VirtualDrive* drive = nullptr;   // nullptr on a drive letter that is not present
    std::string name;
};

Target target_of(const char* path)
{
    Target target;
    if (path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
        return target;
    target.on_drive = true;
    target.name = path + 3;
    auto found = host().drives.find(path[0]);
    if (found != host().drives.end())
        target.drive = &found->second;
    return target;
}

VirtualDrive* drive_named(const char* drive)
{
    auto found = host().drives.find(drive[0]);
    return found == host().drives.end() ? nullptr : &found->second;
}

bool is_aligned(const uint8_t* buffer, uint32_t length, uint32_t offset, uint32_t align)
{
    return reinterpret_cast<uintptr_t>(buffer) % align == 0 && length % align == 0 &&
           offset % align == 0;
}

// A file of the host, read whole; false when there is none.
bool host_file_bytes(const char* path, std::vector<uint8_t>& bytes)
{
    if (!host().real_files) {
        const auto found = host().files.find(path);
        if (found == host().files.end())
            return false;
        bytes = found->second;
        return true;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    uint8_t block[1 << 16];
    bytes.clear();
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return true;
}

bool exists(const Target& target, const char* path)
{
    if (!target.on_drive) {
        std::vector<uint8_t> bytes;
        return host_file_bytes(path, bytes);
    }
    if (!target.drive)
        return false;
    if (target.drive->reader)
        return reader_file(target.name.c_str()) != ReaderFile::None;
    return target.drive->files.count(target.name) != 0;
}

size_t copy_out(const std::vector<uint8_t>& bytes, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    if (offset >= bytes.size())
        return 0;
    const size_t got = std::min<size_t>(length, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, got);
    return got;
}

size_t read_from(const Target& target, const char* path, uint8_t* buffer, uint32_t length,
                 uint32_t offset)
{
    if (!target.on_drive) {
        std::vector<uint8_t> bytes;
        host_file_bytes(path, bytes);
        return copy_out(bytes, buffer, length, offset);
    }
    if (target.drive->reader)
        return reader_read(*target.drive->reader, reader_file(target.name.c_str()), buffer, length,
                           offset, host().clock_ms);
    return copy_out(target.drive->files.at(target.name), buffer, length, offset);
}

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

} // namespace

void virtual_host_reset()
{
    const bool real_files = host().real_files;
    host() = VirtualHost{};
    host().real_files = real_files;
}

VirtualDrive& virtual_drive(char letter)
{
    return host().drives[letter];
}

void virtual_host_fail(HostOp op, int occurrence, bool persistent)
{
    host().faults[int(op)] = Fault{occurrence, persistent};
}

const std::vector<std::string>& virtual_host_calls(HostOp op)
{
    return host().calls[int(op)];
}

int virtual_host_count(HostOp op)
{
    return int(virtual_host_calls(op).size());
}

const std::vector<std::pair<HostOp, std::string>>& virtual_host_call_order()
{
    return host().call_order;
}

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

int virtual_host_misaligned_reads()
{
    return host().misaligned_reads;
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

void virtual_host_set_free_space(int64_t bytes)
{
    host().free_space = bytes;
}

void virtual_clock_set(uint32_t now_ms)
{
    host().clock_ms = now_ms;
}

uint32_t virtual_clock_ms()
{
    return host().clock_ms;
}

std::vector<std::string> host_list_drives()
{
    std::vector<std::string> drives;
    for (const auto& [letter, drive] : host().drives)
        drives.push_back(std::string{letter, ':'});
    return drives;
}

bool host_is_removable(const char* drive)
{
    const VirtualDrive* found = drive_named(drive);
    return found && found->removable;
}

void host_volume_label(const char* drive, char* label)
{
    if (const VirtualDrive* found = drive_named(drive))
        std::strncpy(label, found->label.c_str(), kLabelSize - 1);
}

uint32_t host_read_alignment(const char* path)
{
    const Target target = target_of(path);
    return target.drive ? target.drive->sector_size : kFallbackAlign;
}

int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const Target target = target_of(path);
    if (fails(HostOp::Open, path) || !exists(target, path))
        return 0;
    const bool short_read = fails(HostOp::Read, path);
    // Windows refuses unbuffered reads that are not sector-aligned; so does this host.
    if (!is_aligned(buffer, length, offset, host_read_alignment(path))) {
        ++host().misaligned_reads;
        return 0;
    }
    return int32_t(read_from(target, path, buffer, short_read ? length / 2 : length, offset));
}

int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length)
{
    const Target target = target_of(path);
    // A command write never creates the file: a reader that went away leaves none to write.
    if (fails(HostOp::Create, path) || !target.on_drive || !exists(target, path))
        return 0;
    const int32_t count = fails(HostOp::Write, path) ? length / 2 : length;
    if (target.drive->reader)
        reader_write(*target.drive->reader, reader_file(target.name.c_str()), buffer, size_t(count),
                     0, host().clock_ms);
    else
        target.drive->files[target.name].assign(buffer, buffer + count);
    return count;
}

ReaderLock host_try_lock_reader(const char* drive)
{
    const VirtualDrive* found = drive_named(drive);
    if (fails(HostOp::Lock, drive) || !found)
        return ReaderLock::Failed;
    if (host().reader_locked)
        return ReaderLock::Taken;
    if (host().clock_ms < found->locked_until_ms)
        return ReaderLock::Busy;
    host().reader_locked = true;
    return ReaderLock::Taken;
}

HostFile host_create_temporary(const char* path, char* temporary)
{
    temporary[0] = '\0';
    if (fails(HostOp::Create, path) || target_of(path).on_drive)
        return kNoFile;
    const HostFile handle = host().next_handle++;
    std::snprintf(temporary, kOutputPathSize, "%s.%08llx.part", path,
                  static_cast<unsigned long long>(handle));
    host().open_files[handle] = temporary;
    host().files[temporary].clear();
    return handle;
}

bool host_reserve_file(HostFile, int64_t length)
{
    if (length <= host().free_space)
        return true;
    host().last_error = "No space left on device";
    return false;
}

bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length)
{
    const std::string& name = host().open_files.at(file);
    if (length > host().free_space) {
        host().last_error = "No space left on device";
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

bool host_commit_file(HostFile file, const char* temporary, const char* path, bool replace)
{
    host().open_files.erase(file);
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
    std::vector<uint8_t> bytes = std::move(host().files[temporary]);
    host().files.erase(temporary);
    return store_host_file(path, std::move(bytes));
}

PathState host_path_state(const char* path)
{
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

bool host_can_replace(const char* path)
{
    if (!host().directories.count(path))
        return true;
    host().last_error = "Is a directory";
    return false;
}

void host_discard_file(HostFile file, const char* temporary)
{
    host().open_files.erase(file);
    host().files.erase(temporary);
}

void host_remove_on_interrupt(const char*)
{
}

void host_keep_on_interrupt(const char*)
{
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

void host_sleep_ms(uint32_t milliseconds)
{
    host().clock_ms += milliseconds;
}

uint32_t host_clock_ms()
{
    return host().clock_ms;
}

bool host_stdout_is_console()
{
    return isatty(STDOUT_FILENO);
}
