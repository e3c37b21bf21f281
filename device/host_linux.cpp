// The Linux host: drives are the mount points of block devices, their removable flag and label come
// from sysfs and udev (libblkid when udev has no link), and reads bypass the page cache.
#include "host.h"
#include "host_linux.h"
#include "volume.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

bool is_octal_digit(char c)
{
    return c >= '0' && c <= '7';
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

// The kernel writes space, tab, newline and backslash in mountinfo paths as \ooo.
std::string undo_octal_escapes(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
            is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// udev names its label links with every byte unsafe in a file name written as \xNN.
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

// Splits off the first count space-separated fields of a line; false if it has fewer.
bool split_fields(const std::string& line, std::string* fields, int count)
{
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        if (start >= line.size())
            return false;
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        fields[i] = line.substr(start, end - start);
        start = end + 1;
    }
    return true;
}

// Mount point to device number ("major:minor"); a later mount on the same point hides the earlier.
// The map's order is plain byte order, which is the scan order.
std::map<std::string, std::string> read_mounts()
{
    std::map<std::string, std::string> mounts;
    const std::string text = read_text(system_path("/proc/self/mountinfo"));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string fields[5];
        if (split_fields(text.substr(start, end - start), fields, 5))
            mounts[undo_octal_escapes(fields[4])] = fields[2];
        start = end + 1;
    }
    return mounts;
}

bool is_block_device(const std::string& device_number)
{
    return exists(system_path("/sys/dev/block/" + device_number));
}

// The sysfs directory of the block device mounted at drive, or "" if it is none.
std::string sysfs_directory(const char* drive)
{
    const std::map<std::string, std::string> mounts = read_mounts();
    const auto found = mounts.find(drive);
    if (found == mounts.end() || !is_block_device(found->second))
        return "";
    char* resolved = realpath(system_path("/sys/dev/block/" + found->second).c_str(), nullptr);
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

bool label_from_udev_links(const std::string& kernel, std::string* label)
{
    const std::string directory = system_path("/dev/disk/by-label");
    DIR* links = opendir(directory.c_str());
    if (!links)
        return false;
    const std::string wanted = last_component(kernel);
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(links);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = readlink((directory + "/" + name).c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = 0;
        if (last_component(target) == wanted) {
            *label = undo_hex_escapes(name);
            found = true;
        }
    }
    closedir(links);
    return found;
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
int64_t read_all(int fd, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    uint32_t total = 0;
    while (total < length) {
        const ssize_t got = pread(fd, buffer + total, length - total, off_t(offset) + total);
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

// The file's size, or 0 where the filesystem does not know it (as some virtual ones report).
// Only the size is asked for: every read marks a FUSE file's cached access time stale, so a full
// fstat would cost a round trip to the filesystem's server on each read, while the size stays
// cached for the server's attribute timeout.
uint64_t known_size(int fd)
{
    struct statx info;
    return statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &info) == 0 && (info.stx_mask & STATX_SIZE)
               ? info.stx_size
               : 0;
}

// O_DIRECT moves whole blocks, so a read ending inside the file's last block would also overwrite
// the caller's buffer beyond the end of the file, where the caller keeps older data. Whole blocks
// go straight into the buffer; that last, partial block goes through a block of our own.
int64_t read_direct(int fd, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const uint64_t size = known_size(fd);
    if (size == 0 || size >= uint64_t(offset) + length)
        return read_all(fd, buffer, length, offset);
    if (size <= offset)
        return 0;
    const uint32_t within = uint32_t(size - offset);
    const uint32_t whole = within - within % kUnbufferedAlign;
    const int64_t got = read_all(fd, buffer, whole, offset);
    if (got != int64_t(whole))
        return got;
    alignas(kUnbufferedAlign) uint8_t last_block[kUnbufferedAlign];
    const int64_t tail = read_all(fd, last_block, kUnbufferedAlign, offset + whole);
    if (tail < 0)
        return whole == 0 ? -1 : int64_t(whole);
    const uint32_t kept = uint32_t(tail) < within - whole ? uint32_t(tail) : within - whole;
    std::memcpy(buffer + whole, last_block, kept);
    return int64_t(whole) + kept;
}

// For filesystems that refuse O_DIRECT: dropping the file's cached pages first still makes the
// read reach the device, which matters when the device changes the file behind our back.
int32_t read_through_dropped_cache(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const int64_t got = read_all(fd, buffer, length, offset);
    close(fd);
    return got < 0 ? 0 : int32_t(got);
}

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
    std::string disk = sysfs_directory(drive);
    if (disk.empty())
        return false;
    // The kernel keeps the removable flag on the whole disk only; a partition sits below it.
    if (exists(disk + "/partition"))
        disk = parent_directory(disk);
    return first_line(read_text(disk + "/removable")) == "1";
}

void host_volume_label(const char* drive, char* label)
{
    const std::string sysfs = sysfs_directory(drive);
    if (sysfs.empty())
        return;
    const std::string kernel = kernel_name(sysfs);
    std::string text;
    if (!label_from_udev_links(kernel, &text) && !label_from_probe(system_path("/dev/" + kernel), &text))
        return;
    std::memcpy(label, text.data(), text.size() < size_t(kLabelSize) ? text.size() : kLabelSize - 1);
}

int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    const int fd = open(path, O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0 && errno == EINVAL)
        return read_through_dropped_cache(path, buffer, length, offset);
    if (fd < 0)
        return 0;
    const int64_t got = read_direct(fd, buffer, length, offset);
    const bool refused = got < 0 && errno == EINVAL;
    close(fd);
    if (refused)
        return read_through_dropped_cache(path, buffer, length, offset);
    return got < 0 ? 0 : int32_t(got);
}

// A command file must reach the reader as one write, so the buffer goes to the kernel whole; the
// loop only continues what the kernel did not take.
int32_t write_whole_file(const char* path, const uint8_t* buffer, int32_t length)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    int32_t total = 0;
    while (total < length) {
        const ssize_t put = write(fd, buffer + total, size_t(length - total));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        total += int32_t(put);
    }
    // Until it reaches the device nothing is written: the reader acts only on what arrives
    // there (the page cache would hold a command back for many seconds), and an image must be
    // on disk before it takes the place of an older one.
    if (fsync(fd) != 0)
        total = 0;
    close(fd);
    return total;
}

bool host_replace_file(const char* from, const char* to)
{
    return rename(from, to) == 0;
}

void host_remove_file(const char* path)
{
    unlink(path);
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

void host_prepare_console()
{
    // Progress lines end in "\r" alone, which line buffering would hold back.
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}
