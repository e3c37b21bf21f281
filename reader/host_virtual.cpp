// The in-process host of the reader's drive: drives A: to Z: holding virtual readers or plain
// files, injected faults, a virtual clock, and Windows' alignment rule for unbuffered reads. Its
// output half, which shares this state, is host_virtual_output.cpp.
#include "platform.h"
#include "host_virtual_state.h"
#include "volume.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <unistd.h>

const char host_path_separator = '\\';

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

namespace {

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

} // namespace

void virtual_host_reset()
{
    // A run's hold on a reader's files ends with the world it held them in.
    let_go_reader_files();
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

int virtual_host_misaligned_reads()
{
    return host().misaligned_reads;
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

bool host_drive_exists(const char* drive)
{
    return drive_named(drive) != nullptr;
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

namespace {

// What the virtual host tells a file by: the device behind its drive (its reader, or the drive's
// own files) and the file's name there.
FileIdentity identity_of(const Target& target, const std::string& path)
{
    const void* device = !target.on_drive ? nullptr
                         : target.drive && target.drive->reader ? static_cast<const void*>(target.drive->reader)
                                                                : static_cast<const void*>(target.drive);
    return {uint64_t(reinterpret_cast<uintptr_t>(device)),
            uint64_t(std::hash<std::string>{}(target.on_drive ? target.name : path))};
}

// The open file's path, and whether it is still there as it was opened: a file held open reads
// and writes nothing once its device has gone (unplugged, or another put in its place).
const std::string* held_path(HostFile file, bool* there)
{
    const auto found = host().reader_files.find(file);
    if (found == host().reader_files.end())
        return nullptr;
    const Target target = target_of(found->second.path.c_str());
    *there = exists(target, found->second.path.c_str()) &&
             identity_of(target, found->second.path) == found->second.identity;
    return &found->second.path;
}

} // namespace

HostFile host_open_reader_file(const char* path, bool for_commands, FileIdentity* identity, uint64_t* size)
{
    const Target target = target_of(path);
    // A command file is never created: a reader that went away leaves none to write.
    if (fails(for_commands ? HostOp::Create : HostOp::Open, path) || (for_commands && !target.on_drive) ||
        !exists(target, path))
        return kNoFile;
    *identity = identity_of(target, path);
    *size = 0;
    const HostFile file = host().next_handle++;
    host().reader_files[file] = {path, *identity};
    return file;
}

int32_t host_read_reader_file(HostFile file, uint64_t, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    bool there = false;
    const std::string* path = held_path(file, &there);
    if (!path)
        return 0;
    const bool short_read = fails(HostOp::Read, path->c_str());
    if (!there)
        return 0;
    // Windows refuses unbuffered reads that are not sector-aligned; so does this host.
    if (!is_aligned(buffer, length, offset, host_read_alignment(path->c_str()))) {
        ++host().misaligned_reads;
        return 0;
    }
    return int32_t(read_from(target_of(path->c_str()), path->c_str(), buffer, short_read ? length / 2 : length,
                             offset));
}

// A file of a drive is replaced whole by each write, which leaves nothing behind it anyway.
int32_t host_write_reader_file(HostFile file, const uint8_t* buffer, int32_t length, uint64_t* size)
{
    *size = uint64_t(length);
    bool there = false;
    const std::string* path = held_path(file, &there);
    if (!path)
        return 0;
    const int32_t count = fails(HostOp::Write, path->c_str()) ? length / 2 : length;
    if (!there)
        return 0;
    const Target target = target_of(path->c_str());
    if (target.drive->reader)
        reader_write(*target.drive->reader, reader_file(target.name.c_str()), buffer, size_t(count), 0,
                     host().clock_ms);
    else
        target.drive->files[target.name].assign(buffer, buffer + count);
    return count;
}

void host_close_reader_file(HostFile file)
{
    host().reader_files.erase(file);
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

std::string host_reader_lock_holder(const char* drive)
{
    const VirtualDrive* found = drive_named(drive);
    return found && host().clock_ms < found->locked_until_ms ? found->lock_holder : "";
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
    return host().stdout_console >= 0 ? host().stdout_console == 1 : isatty(STDOUT_FILENO);
}

void virtual_host_stdout_console(bool console)
{
    host().stdout_console = console;
}

// The tests and the demo run in one process with their own signals.
void host_survive_closed_output() {}

void host_console_utf8() {}

bool host_console_is_own()
{
    return false;
}
