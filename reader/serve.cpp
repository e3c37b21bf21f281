// The parts sfc-reader and sfc-disk share: the cartridge image, the traffic log and the FUSE loop.
#include "serve.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the image or the log as a stream (fopen's mode), refusing anything but a regular file:
// opening a FIFO would wait for a writer or reader that never comes, and a device or socket is no
// image and no log. The open itself does not block, so whatever the name leads to is refused at
// once. Returns null with the reason on standard error.
std::FILE* open_regular_file(const char* program, const char* what, const char* path, int flags,
                             const char* mode)
{
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    int error = errno;
    struct stat st {};
    bool irregular;
    if (fd >= 0) {
        irregular = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
        if (std::FILE* file = irregular ? nullptr : fdopen(fd, mode))
            return file;
        error = errno;
        close(fd);
    } else {
        // Refused for what the name leads to (a FIFO without a peer, a link), or for another reason.
        const int found = flags & O_NOFOLLOW ? lstat(path, &st) : stat(path, &st);
        irregular = found == 0 && !S_ISREG(st.st_mode);
    }
    if (irregular)
        std::fprintf(stderr, "%s: %s %s is not a regular file\n", program, what, path);
    else
        std::fprintf(stderr, "%s: cannot open %s %s: %s\n", program, what, path,
                     std::strerror(error));
    return nullptr;
}

} // namespace

bool load_image(const char* program, const char* path, std::vector<uint8_t>& image)
{
    std::FILE* file = open_regular_file(program, "image", path, O_RDONLY, "rb");
    if (!file)
        return false;
    image.resize(kCartridgeSize + 1);
    const size_t got = std::fread(image.data(), 1, image.size(), file);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "%s: cannot read image %s: %s\n", program, path, std::strerror(error));
        return false;
    }
    if (got == 0 || got > kCartridgeSize) {
        std::fprintf(stderr, "%s: image %s is %s (it must hold 1 to %u bytes)\n", program, path,
                     got == 0 ? "empty" : "larger than the address space", kCartridgeSize);
        return false;
    }
    image.resize(got);
    return true;
}

std::FILE* open_log(const char* program, const char* path)
{
    // A link in the log's place is refused, not followed: the log is often kept in a shared
    // directory such as /tmp, where anyone may plant one.
    return open_regular_file(program, "log", path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, "a");
}

bool check_mount_point(const char* program, const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "%s: mount point %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: mount point %s is not a directory\n", program, path);
        return false;
    }
    return true;
}

void log_traffic(CartReader& reader, std::FILE* log)
{
    if (log) {
        for (const TrafficEntry& entry : reader.traffic) {
            const char* kind = entry.kind == TrafficEntry::CommandWrite ? "write"
                               : entry.kind == TrafficEntry::Read      ? "read"
                               : entry.kind == TrafficEntry::Flash     ? "flash"
                                                                       : "register";
            const char* what = entry.kind == TrafficEntry::Flash || entry.kind == TrafficEntry::Register
                                   ? entry.event
                                   : reader_file_name(entry.file);
            std::fprintf(log, "%s %s 0x%llx %zu", kind, what,
                         static_cast<unsigned long long>(entry.offset), entry.length);
            if (entry.kind == TrafficEntry::CommandWrite || !entry.bytes.empty())
                std::fputc(' ', log);
            // A batch of command sectors is tens of KiB: one formatted call a byte took seconds.
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string hex(entry.bytes.size() * 2, '0');
            for (size_t i = 0; i < entry.bytes.size(); ++i) {
                hex[2 * i] = kDigits[entry.bytes[i] >> 4];
                hex[2 * i + 1] = kDigits[entry.bytes[i] & 0xF];
            }
            hex += '\n';
            std::fwrite(hex.data(), 1, hex.size(), log);
        }
        std::fflush(log);
    }
    reader.traffic.clear();
}

bool stat_root_entry(const char* path, struct stat* st, time_t started)
{
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_atime = st->st_mtime = st->st_ctime = started;
    if (std::strcmp(path, "/") != 0)
        return false;
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return true;
}

int list_root(const char* path, void* buffer, fuse_fill_dir_t fill,
              std::initializer_list<const char*> names)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    const auto none = fuse_fill_dir_flags(0);
    fill(buffer, ".", nullptr, 0, none);
    fill(buffer, "..", nullptr, 0, none);
    for (const char* name : names)
        fill(buffer, name, nullptr, 0, none);
    return 0;
}

uint32_t monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

int serve(const char* program, const char* mount_point, const fuse_operations& operations,
          void* data)
{
    const std::string names = std::string("fsname=") + program + ",subtype=" + program;
    const char* arguments[] = {program, "-o", names.c_str()};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(arguments));
    fuse* filesystem = fuse_new(&args, &operations, sizeof operations, data);
    fuse_opt_free_args(&args);
    if (!filesystem) {
        std::fprintf(stderr, "%s: cannot set up the filesystem\n", program);
        return 1;
    }
    if (fuse_mount(filesystem, mount_point) != 0) {
        std::fprintf(stderr, "%s: cannot mount on %s\n", program, mount_point);
        fuse_destroy(filesystem);
        return 1;
    }
    fuse_session* session = fuse_get_session(filesystem);
    fuse_set_signal_handlers(session);
    // Positive results name the signal that ended the loop: a requested stop, not a failure.
    const int result = fuse_loop(filesystem);
    fuse_remove_signal_handlers(session);
    fuse_unmount(filesystem);
    fuse_destroy(filesystem);
    if (result < 0) {
        std::fprintf(stderr, "%s: serving %s failed: %s\n", program, mount_point,
                     std::strerror(-result));
        return 1;
    }
    return 0;
}
