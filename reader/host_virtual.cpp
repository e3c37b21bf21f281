// The in-process host: drives A: to Z: holding virtual readers or plain files, injected faults,
// a virtual clock, and Windows' alignment rule for unbuffered reads. Paths that name no drive
// are files of the real current directory, so the demo leaves a real image behind.
#include "host.h"
#include "reader.h"
#include "volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

const char host_path_separator = '\\';

namespace {

struct Fault {
    int occurrence = 0;   // 0: none
    bool persistent = false;
};

struct VirtualHost {
    std::map<char, VirtualDrive> drives;
    int counts[int(HostOp::Count)] = {};
    Fault faults[int(HostOp::Count)] = {};
    int misaligned_reads = 0;
    uint32_t clock_ms = 0;
};

VirtualHost& host()
{
    static VirtualHost state;
    return state;
}

// Counts a call of op and tells whether it is one that must fail.
bool fails(HostOp op)
{
    VirtualHost& h = host();
    const int call = ++h.counts[int(op)];
    const Fault& fault = h.faults[int(op)];
    return fault.occurrence > 0 &&
           (call == fault.occurrence || (fault.persistent && call > fault.occurrence));
}

// What a path names: a file on a virtual drive ("E:\NAME"), or a local file.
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

bool is_aligned(const uint8_t* buffer, uint32_t length, uint32_t offset)
{
    return reinterpret_cast<uintptr_t>(buffer) % kUnbufferedAlign == 0 &&
           length % kUnbufferedAlign == 0 && offset % kUnbufferedAlign == 0;
}

bool exists(const Target& target, const char* path)
{
    if (!target.on_drive) {
        std::FILE* file = std::fopen(path, "rb");
        if (file)
            std::fclose(file);
        return file != nullptr;
    }
    if (!target.drive)
        return false;
    if (target.drive->reader)
        return reader_file(target.name.c_str()) != ReaderFile::None;
    return target.drive->files.count(target.name) != 0;
}

size_t read_from(const Target& target, const char* path, uint8_t* buffer, uint32_t length,
                 uint32_t offset)
{
    if (!target.on_drive) {
        std::FILE* file = std::fopen(path, "rb");
        size_t got = 0;
        if (file && std::fseek(file, long(offset), SEEK_SET) == 0)
            got = std::fread(buffer, 1, length, file);
        if (file)
            std::fclose(file);
        return got;
    }
    if (target.drive->reader)
        return reader_read(*target.drive->reader, reader_file(target.name.c_str()), buffer, length,
                           offset, host().clock_ms);
    const std::vector<uint8_t>& bytes = target.drive->files.at(target.name);
    if (offset >= bytes.size())
        return 0;
    const size_t got = std::min<size_t>(length, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, got);
    return got;
}

} // namespace

void virtual_host_reset()
{
    host() = VirtualHost{};
}

VirtualDrive& virtual_drive(char letter)
{
    return host().drives[letter];
}

void virtual_host_fail(HostOp op, int occurrence, bool persistent)
{
    host().faults[int(op)] = Fault{occurrence, persistent};
}

int virtual_host_count(HostOp op)
{
    return host().counts[int(op)];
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

void host_volume_label(const char* drive, char* label)
{
    if (const VirtualDrive* found = drive_named(drive))
        std::strncpy(label, found->label.c_str(), kLabelSize - 1);
}

int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const Target target = target_of(path);
    if (fails(HostOp::Open) || !exists(target, path))
        return 0;
    const bool short_read = fails(HostOp::Read);
    // Windows refuses unbuffered reads that are not sector-aligned; so does this host.
    if (!is_aligned(buffer, length, offset)) {
        ++host().misaligned_reads;
        return 0;
    }
    return int32_t(read_from(target, path, buffer, short_read ? length / 2 : length, offset));
}

int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length)
{
    const Target target = target_of(path);
    if (fails(HostOp::Create) || (target.on_drive && !target.drive))
        return 0;
    std::FILE* local = nullptr;
    if (!target.on_drive) {
        local = std::fopen(path, "wb");
        if (!local)
            return 0;
    }
    const int32_t count = fails(HostOp::Write) ? length / 2 : length;
    if (local) {
        const size_t written = std::fwrite(buffer, 1, size_t(count), local);
        return std::fclose(local) == 0 ? int32_t(written) : 0;
    }
    if (target.drive->reader)
        reader_write(*target.drive->reader, reader_file(target.name.c_str()), buffer, size_t(count),
                     0, host().clock_ms);
    else
        target.drive->files[target.name].assign(buffer, buffer + count);
    return count;
}

bool host_replace_file(const char* from, const char* to)
{
    if (fails(HostOp::Rename))
        return false;
    return std::rename(from, to) == 0;
}

void host_remove_file(const char* path)
{
    std::remove(path);
}

void host_sleep_ms(uint32_t milliseconds)
{
    host().clock_ms += milliseconds;
}

uint32_t host_clock_ms()
{
    return host().clock_ms;
}

void host_prepare_console()
{
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}
