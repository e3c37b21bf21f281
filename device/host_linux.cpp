// The Linux host of the reader's drive: drives are the mount points of block devices, their
// removable flag and label come from sysfs and udev's database (libblkid when udev has no entry),
// reads bypass the page cache, and commands reach the device before they count as written.
#include "platform.h"
#include "host_linux.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <map>

const char host_path_separator = '/';

namespace {

char system_root[PATH_MAX];

std::string system_path(const std::string& tail)
{
    return system_root + tail;
}

std::string read_text(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string last_component(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

std::string parent_directory(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// udev writes every byte of a label unsafe in a file name as \xNN.
std::string undo_hex_escapes(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            hex_value(name[i + 2]) >= 0 && hex_value(name[i + 3]) >= 0) {
            out += char(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Mount point to device number ("major:minor"); a later mount on the same point hides the earlier.
// The map's order is plain byte order, which is the scan order.
std::map<std::string, std::string> read_mounts()
{
    std::map<std::string, std::string> mounts;
    libmnt_table* table = mnt_new_table();
    if (!table)
        return mounts;
    // A line the parser cannot read is skipped; the rest of the table still counts.
    mnt_table_set_parser_errcb(table, [](libmnt_table*, const char*, int) { return 1; });
    if (mnt_table_parse_file(table, system_path("/proc/self/mountinfo").c_str()) == 0) {
        libmnt_iter* iterator = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs* entry = nullptr;
        while (iterator && mnt_table_next_fs(table, iterator, &entry) == 0) {
            const char* target = mnt_fs_get_target(entry);
            const dev_t number = mnt_fs_get_devno(entry);
            if (target)
                mounts[target] = std::to_string(major(number)) + ":" + std::to_string(minor(number));
        }
        mnt_free_iter(iterator);
    }
    mnt_unref_table(table);
    return mounts;
}

bool is_block_device(const std::string& device_number)
{
    return exists(system_path("/sys/dev/block/" + device_number));
}

// The number ("major:minor") of the block device mounted at drive, or "" if it is none.
std::string device_number_at(const char* drive)
{
    const std::map<std::string, std::string> mounts = read_mounts();
    const auto found = mounts.find(drive);
    return found != mounts.end() && is_block_device(found->second) ? found->second : "";
}

// The sysfs directory of a block device, or "" if it has none.
std::string sysfs_directory(const std::string& device_number)
{
    if (device_number.empty())
        return "";
    char* resolved = realpath(system_path("/sys/dev/block/" + device_number).c_str(), nullptr);
    if (!resolved)
        return "";
    std::string directory = resolved;
    std::free(resolved);
    return directory;
}

// The name of the device under /dev: DEVNAME from the kernel's uevent, which can differ from the
// sysfs name (a '!' in sysfs is a '/' under /dev).
std::string kernel_name(const std::string& sysfs)
{
    const std::string uevent = read_text(sysfs + "/uevent");
    size_t start = 0;
    while (start < uevent.size()) {
        const std::string line = first_line(uevent.substr(start));
        if (line.starts_with("DEVNAME="))
            return line.substr(8);
        start += line.size() + 1;
    }
    return last_component(sysfs);
}

// udev keeps what it learnt of each device in its database, the label among it; unlike its
// by-label links, of which there is one per label, it has an entry for every device.
bool label_from_udev_database(const std::string& device_number, std::string* label)
{
    const std::string entry = read_text(system_path("/run/udev/data/b" + device_number));
    size_t start = 0;
    while (start < entry.size()) {
        const std::string line = first_line(entry.substr(start));
        if (line.starts_with("E:ID_FS_LABEL_ENC=")) {
            *label = undo_hex_escapes(line.substr(18));
            return true;
        }
        start += line.size() + 1;
    }
    return false;
}

// Reads the label from the filesystem's superblock; a device this user may not open has none.
bool label_from_probe(const std::string& node, std::string* label)
{
    blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
    if (!probe)
        return false;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    const char* value = nullptr;
    bool found = blkid_do_safeprobe(probe) == 0 &&
                 blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value;
    if (found)
        *label = value;
    blkid_free_probe(probe);
    return found;
}

// Reads until length bytes or the end of the file; -1 when the very first read fails (errno kept).
int64_t read_all(HostFile fd, uint8_t* buffer, uint32_t length, uint64_t offset)
{
    uint32_t total = 0;
    while (total < length) {
        const ssize_t got = pread(int(fd), buffer + total, length - total, off_t(offset) + total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && total == 0)
            return -1;
        if (got <= 0)
            break;
        total += uint32_t(got);
    }
    return total;
}

// Opens a file of the reader's drive: never through a link, never waiting on a FIFO or a device,
// and only when it is a regular file, whose status goes into *info. -1 otherwise.
int open_regular(const char* path, int flags, struct stat* info)
{
    const int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A read that bypasses the page cache. Where the filesystem refuses O_DIRECT (at the open, or at
// the read), dropping the file's cached pages first still makes the read reach the device, which
// matters when the device changes the file behind our back.
int64_t read_past_cache(HostFile file, uint8_t* buffer, uint32_t length, uint64_t offset)
{
    const int fd = int(file);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_DIRECT))
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const int64_t got = read_all(file, buffer, length, offset);
    if (got >= 0 || errno != EINVAL || flags < 0 || !(flags & O_DIRECT) ||
        fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0)
        return got;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return read_all(file, buffer, length, offset);
}

// The logical block size of a block device, 0 if it has none (partitions keep it on their disk).
uint32_t logical_block_size(dev_t device)
{
    std::string sysfs = sysfs_directory(std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    if (sysfs.empty())
        return 0;
    if (exists(sysfs + "/partition"))
        sysfs = parent_directory(sysfs);
    return uint32_t(std::strtoul(first_line(read_text(sysfs + "/queue/logical_block_size")).c_str(),
                                 nullptr, 10));
}

// The reader's lock: an open file description of its command file, held until the process ends.
int reader_lock_fd = -1;

} // namespace

void host_linux_set_system_root(const char* root)
{
    std::snprintf(system_root, sizeof system_root, "%s", root);
}

std::vector<std::string> host_list_drives()
{
    std::vector<std::string> drives;
    for (const auto& [mount_point, device_number] : read_mounts())
        if (is_block_device(device_number))
            drives.push_back(mount_point);
    return drives;
}

bool host_is_removable(const char* drive)
{
    std::string disk = sysfs_directory(device_number_at(drive));
    if (disk.empty())
        return false;
    // The kernel keeps the removable flag on the whole disk only; a partition sits below it.
    if (exists(disk + "/partition"))
        disk = parent_directory(disk);
    return first_line(read_text(disk + "/removable")) == "1";
}

bool host_drive_exists(const char* drive)
{
    struct stat info {};
    return stat(drive, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

void host_volume_label(const char* drive, char* label)
{
    const std::string number = device_number_at(drive);
    const std::string sysfs = sysfs_directory(number);
    if (sysfs.empty())
        return;
    std::string text;
    if (!label_from_udev_database(number, &text) &&
        !label_from_probe(system_path("/dev/" + kernel_name(sysfs)), &text))
        return;
    std::memcpy(label, text.data(), text.size() < size_t(kLabelSize) ? text.size() : kLabelSize - 1);
}

uint32_t host_read_alignment(const char* path)
{
    struct statx info {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_DIOALIGN, &info) != 0)
        return kFallbackAlign;
    if ((info.stx_mask & STATX_DIOALIGN) && is_usable_alignment(info.stx_dio_offset_align))
        return info.stx_dio_offset_align;
    const uint32_t block = logical_block_size(makedev(info.stx_dev_major, info.stx_dev_minor));
    return is_usable_alignment(block) ? block : kFallbackAlign;
}

HostFile host_open_reader_file(const char* path, bool for_commands, FileIdentity* identity, uint64_t* size)
{
    struct stat info {};
    int fd = open_regular(path, for_commands ? O_WRONLY : O_RDONLY | O_DIRECT, &info);
    if (fd < 0 && !for_commands && errno == EINVAL)
        fd = open_regular(path, O_RDONLY, &info);
    if (fd < 0)
        return kNoFile;
    *identity = {uint64_t(info.st_dev), uint64_t(info.st_ino)};
    *size = uint64_t(info.st_size);
    return fd;
}

int32_t host_read_reader_file(HostFile file, uint64_t size, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const int64_t got = read_within_file(file, size, buffer, length, offset, read_past_cache);
    return got < 0 ? 0 : int32_t(got);
}

// Written in place at the start, emptied only when an earlier write went further; fdatasync hands
// the bytes to the device without the file's times, which the reader does not read.
int32_t host_write_reader_file(HostFile file, const uint8_t* buffer, int32_t length, uint64_t* size)
{
    if (*size > uint64_t(length)) {
        if (ftruncate(int(file), 0) != 0)
            return 0;
        *size = 0;
    }
    int32_t total = 0;
    while (total < length) {
        const ssize_t put = pwrite(int(file), buffer + total, size_t(length - total), off_t(total));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        total += int32_t(put);
    }
    *size = std::max<uint64_t>(*size, uint64_t(total));
    return fdatasync(int(file)) == 0 ? total : 0;
}

void host_close_reader_file(HostFile file)
{
    close(int(file));
}

// A command file must reach the reader as one write, so the buffer goes to the kernel whole; the
// loop only continues what the kernel did not take. The file is emptied only once it is known to
// be a regular file of its own, never the target of a link.
int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length)
{
    struct stat info {};
    const int fd = open_regular(path, O_WRONLY, &info);
    if (fd < 0)
        return 0;
    int32_t total = 0;
    if (ftruncate(fd, 0) == 0) {
        while (total < length) {
            const ssize_t put = write(fd, buffer + total, size_t(length - total));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            total += int32_t(put);
        }
    }
    // Until it reaches the device nothing is written: the reader acts only on what arrives
    // there, and the page cache would hold a command back for many seconds.
    if (fsync(fd) != 0)
        total = 0;
    close(fd);
    return total;
}

std::string host_reader_lock_holder(const char* drive)
{
    struct stat command {};
    if (stat((std::string(drive) + "/CMD.CMD").c_str(), &command) != 0)
        return "";
    // One lock a line: "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF", the device in hex; a
    // waiter's line has "->" before its kind, which the kind then is not.
    const std::string locks = read_text(system_path("/proc/locks"));
    for (size_t at = 0; at < locks.size(); at = locks.find('\n', at) + 1) {
        char kind[16] = {};
        int pid = 0;
        unsigned device_major = 0;
        unsigned device_minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(locks.c_str() + at, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &device_major,
                        &device_minor, &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && device_major == major(command.st_dev) &&
            device_minor == minor(command.st_dev) && inode == command.st_ino) {
            const std::string name = first_line(read_text(system_path("/proc/" + std::to_string(pid) + "/comm")));
            return name.empty() ? "" : name + " (pid " + std::to_string(pid) + ")";
        }
        if (locks.find('\n', at) == std::string::npos)
            break;
    }
    return "";
}

ReaderLock host_try_lock_reader(const char* drive)
{
    if (reader_lock_fd >= 0)
        return ReaderLock::Taken;
    const std::string path = std::string(drive) + "/CMD.CMD";
    struct stat info {};
    const int fd = open_regular(path.c_str(), O_RDONLY, &info);
    if (fd < 0)
        return ReaderLock::Failed;
    // flock, not fcntl: the lock belongs to this open file description, so the command writes'
    // own opens and closes of the file leave it alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? ReaderLock::Busy : ReaderLock::Failed;
    }
    reader_lock_fd = fd;
    return ReaderLock::Taken;
}

void host_sleep_ms(uint32_t milliseconds)
{
    timespec wait = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
}

uint32_t host_clock_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

bool host_stdout_is_console()
{
    return isatty(STDOUT_FILENO);
}

void host_survive_closed_output()
{
    ::signal(SIGPIPE, SIG_IGN);
}

// A terminal outlives the program run in it, and takes the UTF-8 of the locale we expect.
void host_console_utf8() {}

bool host_console_is_own()
{
    return false;
}
