// sfc-reader: the virtual cartridge reader served as a real filesystem through FUSE, so that the
// unmodified tavo programs (tavo.exe under Wine, the Linux pieces) can dump a cartridge image.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include "reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Server {
    CartReader reader;
    std::FILE* log = nullptr;
    time_t started = 0;
    double bytes_per_second = 0;   // 0: as fast as memory allows
};

Server& server()
{
    return *static_cast<Server*>(fuse_get_context()->private_data);
}

timespec monotonic_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

uint32_t monotonic_ms()
{
    const timespec now = monotonic_now();
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

// Models a real reader's USB link: a transfer of length bytes that began at started is not over
// before length / rate has passed. Requests are served one at a time, so they queue as they would
// on the device.
void pace(const Server& s, timespec started, size_t length)
{
    if (s.bytes_per_second <= 0)
        return;
    const double seconds = double(length) / s.bytes_per_second;
    const auto whole = time_t(seconds);
    timespec until = started;
    until.tv_sec += whole;
    until.tv_nsec += long((seconds - double(whole)) * 1e9);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Only names directly in the root exist; "/CMD.CMD" is the command file, "/x/CMD.CMD" nothing.
ReaderFile file_at(const char* path)
{
    if (path[0] != '/' || std::strchr(path + 1, '/'))
        return ReaderFile::None;
    return reader_file(path + 1);
}

// Writes what the model saw during one filesystem call to the log, then forgets it: a reader
// serving for hours must not accumulate every command it was sent.
void drain_traffic(Server& s)
{
    if (s.log) {
        for (const TrafficEntry& entry : s.reader.traffic) {
            const bool write = entry.kind == TrafficEntry::CommandWrite;
            std::fprintf(s.log, "%s %s 0x%llx %zu", write ? "write" : "read",
                         reader_file_name(entry.file), static_cast<unsigned long long>(entry.offset),
                         entry.length);
            if (write) {
                std::fputc(' ', s.log);
                for (uint8_t byte : entry.bytes)
                    std::fprintf(s.log, "%02x", byte);
            }
            std::fputc('\n', s.log);
        }
        std::fflush(s.log);
    }
    s.reader.traffic.clear();
}

int reader_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    Server& s = server();
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_atime = st->st_mtime = st->st_ctime = s.started;
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const ReaderFile file = file_at(path);
    if (file == ReaderFile::None)
        return -ENOENT;
    st->st_mode = S_IFREG | (file == ReaderFile::Command ? 0644 : 0444);
    st->st_nlink = 1;
    st->st_size = off_t(reader_file_size(s.reader, file));
    return 0;
}

int reader_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                   fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    const auto none = fuse_fill_dir_flags(0);
    fill(buffer, ".", nullptr, 0, none);
    fill(buffer, "..", nullptr, 0, none);
    for (ReaderFile file : {ReaderFile::Driver, ReaderFile::Command, ReaderFile::Dump,
                            ReaderFile::Label})
        fill(buffer, reader_file_name(file), nullptr, 0, none);
    return 0;
}

int reader_open(const char* path, fuse_file_info* fi)
{
    if (file_at(path) == ReaderFile::None)
        return -ENOENT;
    // Every read must reach the model: through the page cache a file kept open across a command
    // would show the half selected before it, and read-ahead would distort the logged traffic.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

// The reader has no storage of its own: only its own files can be "created" (rewritten).
int reader_create(const char* path, mode_t, fuse_file_info* fi)
{
    if (file_at(path) == ReaderFile::None)
        return -EACCES;
    return reader_open(path, fi);
}

// Truncating changes nothing: each write of CMD.CMD is taken as it arrives, and the other files
// have fixed contents.
int reader_truncate(const char* path, off_t, fuse_file_info*)
{
    return file_at(path) == ReaderFile::None ? -ENOENT : 0;
}

// A request to bring a file's cached writes to the device, where a block device's cache would
// otherwise hold a command back. Logged in order with the traffic, so that a test can tell a
// command that was flushed from one that was not.
int reader_fsync(const char* path, int, fuse_file_info*)
{
    const ReaderFile file = file_at(path);
    if (file == ReaderFile::None)
        return -ENOENT;
    Server& s = server();
    if (s.log) {
        std::fprintf(s.log, "flush %s\n", reader_file_name(file));
        std::fflush(s.log);
    }
    return 0;
}

int reader_utimens(const char* path, const timespec*, fuse_file_info*)
{
    return file_at(path) == ReaderFile::None ? -ENOENT : 0;
}

// The reader file a data request names, or the negative errno that refuses the request.
int request_target(const char* path, off_t offset, ReaderFile* file)
{
    *file = file_at(path);
    if (*file == ReaderFile::None)
        return -ENOENT;
    return offset < 0 ? -EINVAL : 0;
}

// Ends a data request that began at started and moved length bytes: logs what the model saw,
// then holds the answer back as long as a real reader's link would.
void finish_request(Server& s, timespec started, size_t length)
{
    drain_traffic(s);
    pace(s, started, length);
}

int reader_read_op(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    ReaderFile file;
    if (const int refused = request_target(path, offset, &file))
        return refused;
    Server& s = server();
    const timespec started = monotonic_now();
    const size_t got = reader_read(s.reader, file, reinterpret_cast<uint8_t*>(buffer), size,
                                   uint64_t(offset), monotonic_ms());
    finish_request(s, started, got);
    return int(got);
}

// Commands are carried out here, before the writer's call returns; release arrives too late
// (often after the writer has opened the file again for the next command).
int reader_write_op(const char* path, const char* buffer, size_t size, off_t offset,
                    fuse_file_info*)
{
    ReaderFile file;
    if (const int refused = request_target(path, offset, &file))
        return refused;
    Server& s = server();
    const timespec started = monotonic_now();
    reader_write(s.reader, file, reinterpret_cast<const uint8_t*>(buffer), size, uint64_t(offset),
                 monotonic_ms());
    finish_request(s, started, size);
    // Whatever is not a command is accepted and ignored, as a device must ignore ordinary writes.
    return int(size);
}

fuse_operations make_operations()
{
    fuse_operations operations{};
    operations.getattr = reader_getattr;
    operations.readdir = reader_readdir;
    operations.open = reader_open;
    operations.create = reader_create;
    operations.truncate = reader_truncate;
    operations.fsync = reader_fsync;
    operations.utimens = reader_utimens;
    operations.read = reader_read_op;
    operations.write = reader_write_op;
    return operations;
}

void print_usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: sfc-reader [--log FILE] [--rate MBPS] IMAGE MOUNTPOINT\n"
                 "\n"
                 "Serves a virtual SFC cartridge reader at MOUNTPOINT (T-DRIVER.DMP, CMD.CMD,\n"
                 "DUMP.ROM and a volume label for Wine) holding the cartridge IMAGE, which fills\n"
                 "the 16 MiB address space (a shorter image repeats). Runs in the foreground until\n"
                 "the filesystem is unmounted (fusermount3 -u MOUNTPOINT) or the program is\n"
                 "interrupted.\n"
                 "\n"
                 "  --log FILE   append one line per command write and per read the reader saw:\n"
                 "               write FILE 0xOFFSET LENGTH HEXBYTES | read FILE 0xOFFSET LENGTH\n"
                 "  --rate MBPS  move file data no faster than MBPS megabytes (10^6 bytes) per\n"
                 "               second, as a real reader's USB link does (USB 2.0 readers: about\n"
                 "               20 to 35): each read or write takes at least its length / MBPS.\n"
                 "               Without it, data moves at memory speed.\n"
                 "  --help       show this text\n");
}

// Reads the whole image; reports why not on standard error.
bool load_image(const char* path, std::vector<uint8_t>& image)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "sfc-reader: cannot open image %s: %s\n", path, std::strerror(errno));
        return false;
    }
    image.resize(kCartridgeSize + 1);
    const size_t got = std::fread(image.data(), 1, image.size(), file);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "sfc-reader: cannot read image %s: %s\n", path, std::strerror(error));
        return false;
    }
    if (got == 0 || got > kCartridgeSize) {
        std::fprintf(stderr, "sfc-reader: image %s is %s (it must hold 1 to %u bytes)\n", path,
                     got == 0 ? "empty" : "larger than the address space", kCartridgeSize);
        return false;
    }
    image.resize(got);
    return true;
}

// A rate of at least 0.01 MB/s keeps the longest wait for one request within seconds.
bool parse_rate(const char* text, double* bytes_per_second)
{
    char* end = nullptr;
    const double megabytes = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(megabytes) || megabytes < 0.01)
        return false;
    *bytes_per_second = megabytes * 1e6;
    return true;
}

bool check_mount_point(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "sfc-reader: mount point %s: %s\n", path, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "sfc-reader: mount point %s is not a directory\n", path);
        return false;
    }
    return true;
}

// Mounts, serves on this thread until unmounted or signalled, unmounts. Returns the exit status.
int serve(const char* program, const char* mount_point, Server& s)
{
    const char* arguments[] = {program, "-o", "fsname=sfc-reader,subtype=sfc-reader"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(arguments));
    const fuse_operations operations = make_operations();
    fuse* filesystem = fuse_new(&args, &operations, sizeof operations, &s);
    fuse_opt_free_args(&args);
    if (!filesystem) {
        std::fprintf(stderr, "sfc-reader: cannot set up the filesystem\n");
        return 1;
    }
    if (fuse_mount(filesystem, mount_point) != 0) {
        std::fprintf(stderr, "sfc-reader: cannot mount on %s\n", mount_point);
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
        std::fprintf(stderr, "sfc-reader: serving %s failed: %s\n", mount_point,
                     std::strerror(-result));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* log_path = nullptr;
    double bytes_per_second = 0;
    const char* positional[2] = {};
    int positional_count = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            print_usage(stdout);
            return 0;
        }
        if (std::strcmp(argument, "--log") == 0) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "sfc-reader: --log needs a file name\n");
                return 2;
            }
            log_path = argv[++i];
        } else if (std::strcmp(argument, "--rate") == 0) {
            if (i + 1 == argc || !parse_rate(argv[++i], &bytes_per_second)) {
                std::fprintf(stderr, "sfc-reader: --rate needs a number of MB/s, at least 0.01\n");
                return 2;
            }
        } else if (argument[0] == '-' && argument[1] != '\0') {
            std::fprintf(stderr, "sfc-reader: unknown option %s (see --help)\n", argument);
            return 2;
        } else if (positional_count < 2) {
            positional[positional_count++] = argument;
        } else {
            std::fprintf(stderr, "sfc-reader: unexpected argument %s (see --help)\n", argument);
            return 2;
        }
    }
    if (positional_count != 2) {
        print_usage(stderr);
        return 2;
    }
    const char* image_path = positional[0];
    const char* mount_point = positional[1];

    std::vector<uint8_t> image;
    if (!load_image(image_path, image) || !check_mount_point(mount_point))
        return 1;

    Server s;
    reader_load(s.reader, image);
    s.started = std::time(nullptr);
    s.bytes_per_second = bytes_per_second;
    // The default timer slack (50 us) would stretch every paced request, a few percent of a 64 KiB
    // read at USB 2.0 speed.
    if (bytes_per_second > 0)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (log_path) {
        s.log = std::fopen(log_path, "a");
        if (!s.log) {
            std::fprintf(stderr, "sfc-reader: cannot open log %s: %s\n", log_path,
                         std::strerror(errno));
            return 1;
        }
    }
    const int status = serve(argv[0], mount_point, s);
    if (s.log)
        std::fclose(s.log);
    return status;
}
