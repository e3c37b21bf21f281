// sfc-reader: the virtual cartridge reader served as a real filesystem through FUSE, so that the
// unmodified tavo programs (tavo.exe under Wine, the Linux pieces) can dump a cartridge image.
#include "cli.h"
#include "reader_options.h"
#include "serve.h"

#include <fuse_lowlevel.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kProgram[] = "sfc-reader";

struct Server {
    CartReader reader;
    std::FILE* log = nullptr;
    time_t started = 0;
    double bytes_per_second = 0;   // 0: as fast as memory allows
    bool page_cache = false;       // serve opens without O_DIRECT as a block device's cache would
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

timespec plus_ns(timespec time, int64_t ns)
{
    const int64_t total = int64_t(time.tv_nsec) + ns;
    time.tv_sec += time_t(total / 1000000000);
    time.tv_nsec = long(total % 1000000000);
    return time;
}

bool earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Models a real reader's USB link: a transfer of length bytes that began at started is not over
// before length / rate has passed. Requests are served one at a time, so they queue as they would
// on the device. The wait goes in slices so that a stop request (SIGTERM, SIGINT, SIGHUP) ends it
// within a fraction of a second even at the lowest rate, where one request takes many seconds.
void pace(const Server& s, timespec started, size_t length)
{
    if (s.bytes_per_second <= 0)
        return;
    const timespec until = plus_ns(started, int64_t(double(length) / s.bytes_per_second * 1e9));
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    constexpr int64_t kSliceNs = 100000000;
    while (!fuse_session_exited(session)) {
        const timespec slice_end = plus_ns(monotonic_now(), kSliceNs);
        const bool last = !earlier(slice_end, until);
        const timespec* wake = last ? &until : &slice_end;
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, wake, nullptr) == 0 && last)
            return;
    }
}

// Only names directly in the root exist; "/CMD.CMD" is the command file, "/x/CMD.CMD" nothing.
ReaderFile file_at(const char* path)
{
    if (path[0] != '/' || std::strchr(path + 1, '/'))
        return ReaderFile::None;
    return reader_file(path + 1);
}

// Logs what the model saw during one filesystem call.
void drain_traffic(Server& s)
{
    log_traffic(s.reader, s.log);
}

int reader_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    Server& s = server();
    if (stat_root_entry(path, st, s.started))
        return 0;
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
    return list_root(path, buffer, fill,
                     {reader_file_name(ReaderFile::Driver), reader_file_name(ReaderFile::Command),
                      reader_file_name(ReaderFile::Dump), reader_file_name(ReaderFile::Label)});
}

int reader_open(const char* path, fuse_file_info* fi)
{
    if (file_at(path) == ReaderFile::None)
        return -ENOENT;
    // Every read must reach the model: through the page cache a file kept open across a command
    // would show the half selected before it, and read-ahead would distort the logged traffic.
    // With --page-cache that holds only for opens that ask for it (O_DIRECT): the others read
    // through the kernel's page cache, kept across opens as a block device's cache is, so that a
    // program that forgets to bypass the cache gets stale bytes after a command.
    const bool cached = server().page_cache && !(fi->flags & O_DIRECT);
    fi->direct_io = !cached;
    fi->keep_cache = cached;
    return 0;
}

// The reader has no storage of its own: only its own files can be "created" (rewritten).
int reader_create(const char* path, mode_t, fuse_file_info* fi)
{
    if (file_at(path) == ReaderFile::None)
        return -EACCES;
    return reader_open(path, fi);
}

// The files keep the sizes the device gives them. Writers of commands truncate CMD.CMD to 0 first,
// which is its size already; any other size is refused rather than claimed and ignored.
int reader_truncate(const char* path, off_t size, fuse_file_info*)
{
    const ReaderFile file = file_at(path);
    if (file == ReaderFile::None)
        return -ENOENT;
    return uint64_t(size) == reader_file_size(server().reader, file) ? 0 : -EPERM;
}

// Modes and owners are fixed, as on the reader's FAT volume: like vfat, a change that keeps them
// succeeds and any other is refused.
int reader_chmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    struct stat st {};
    if (const int missing = reader_getattr(path, &st, fi))
        return missing;
    return (mode & 07777) == (st.st_mode & 07777) ? 0 : -EPERM;
}

int reader_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    struct stat st {};
    if (const int missing = reader_getattr(path, &st, fi))
        return missing;
    const bool same_owner = uid == uid_t(-1) || uid == st.st_uid;
    const bool same_group = gid == gid_t(-1) || gid == st.st_gid;
    return same_owner && same_group ? 0 : -EPERM;
}

int reader_utimens(const char* path, const timespec*, fuse_file_info*)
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
    operations.chmod = reader_chmod;
    operations.chown = reader_chown;
    operations.fsync = reader_fsync;
    // The device's files are fixed: none can be added, removed, renamed or linked. (A directory
    // cannot be removed either, but the only one is the mount point, which the kernel guards.)
    operations.unlink = [](const char*) { return -EPERM; };
    operations.rename = [](const char*, const char*, unsigned) { return -EPERM; };
    operations.mkdir = [](const char*, mode_t) { return -EPERM; };
    operations.mknod = [](const char*, mode_t, dev_t) { return -EPERM; };
    operations.symlink = [](const char*, const char*) { return -EPERM; };
    operations.link = [](const char*, const char*) { return -EPERM; };
    operations.utimens = reader_utimens;
    operations.read = reader_read_op;
    operations.write = reader_write_op;
    return operations;
}

void print_usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: sfc-reader [OPTIONS] IMAGE MOUNTPOINT\n"
                 "       sfc-reader [OPTIONS] --game FILE --map NAME [--save FILE] MOUNTPOINT\n"
                 "       sfc-reader [OPTIONS] --flash-cart SIZE --map NAME [--save FILE] MOUNTPOINT\n"
                 "\n"
                 "Serves a virtual SFC cartridge reader at MOUNTPOINT (T-DRIVER.DMP, CMD.CMD,\n"
                 "DUMP.ROM and a volume label for Wine) holding the cartridge IMAGE, which fills\n"
                 "the 16 MiB address space (a shorter image repeats), or a game on its board.\n"
                 "Runs in the foreground until the filesystem is unmounted (fusermount3 -u\n"
                 "MOUNTPOINT) or the program is interrupted.\n"
                 "\n"
                 "  --game FILE  serve the game ROM in FILE (as emulators load it, no copier\n"
                 "               header) on the board that --map names, with its mirrors and\n"
                 "               open bus, in place of IMAGE\n"
                 "  --map NAME   the game's board: lorom, hirom or exhirom\n"
                 "  --save FILE  the contents of the game's battery RAM (without it, the board\n"
                 "               has none)\n"
                 "  --flash-cart SIZE  serve an erased flash cartridge in place of a game: a flash\n"
                 "               part of SIZE (512K, 1M, 2M, 4M or 8M, or in bytes) on the board\n"
                 "               --map names, answering autoselect, byte program, unlock bypass\n"
                 "               (2M and up), sector and chip erase, and reset; the log records\n"
                 "               what it programs and erases and the writes it lost while busy\n"
                 "  --flash-busy-us N  the part takes N microseconds (1 to 1000000; 9 without it)\n"
                 "               to program a byte, ignoring writes meanwhile; command sectors\n"
                 "               reach it 17 microseconds apart, as on a 30 MB/s link\n"
                 "  --flaky RATE[,SEED]  dirty contacts: each byte served from DUMP.ROM has chance\n"
                 "               RATE (0 to 1) of one flipped data bit, chosen afresh on every\n"
                 "               read; SEED (a whole number) makes runs repeat\n"
                 "  --flaky-address N,RATE[,SEED]  a dirty address contact: each byte served has\n"
                 "               chance RATE of coming from its address with address line N (0 to\n"
                 "               23) flipped\n"
                 "  --stuck-bit N  data line N (0 to 7) reads 0 in every byte served\n"
                 "  --log FILE   append one line per command write, per read the reader saw and\n"
                 "               per flush request (fsync), in the order they came:\n"
                 "               write FILE 0xOFFSET LENGTH HEXBYTES | read FILE 0xOFFSET LENGTH\n"
                 "               | flush FILE; and on a flash cartridge, at offsets of its part:\n"
                 "               flash program|lost 0xOFFSET 1 HEXBYTE\n"
                 "               | flash erase-sector|erase-chip 0xOFFSET LENGTH\n"
                 "  --rate MBPS  move file data no faster than MBPS megabytes (10^6 bytes) per\n"
                 "               second, as a real reader's USB link does (USB 2.0 readers: about\n"
                 "               20 to 35): each read or write takes at least its length / MBPS.\n"
                 "               Without it, data moves at memory speed.\n"
                 "  --page-cache behave like a block device's page cache: an open without\n"
                 "               O_DIRECT reads through the kernel's cache, which keeps what it\n"
                 "               read across opens and commands, so a re-read after a half switch\n"
                 "               shows stale bytes. Without it (as Wine needs, which never passes\n"
                 "               O_DIRECT on), every read reaches the reader.\n"
                 "  --help       show this text\n"
                 "  --version    print the version\n"
                 "\n"
                 "Exit status: 0 once unmounted; 1 the image, log or mount point would not do, or\n"
                 "the filesystem could not be served; 2 usage error, or a game, map or save that\n"
                 "would not do.\n");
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

} // namespace

int main(int argc, char** argv)
{
    const char* log_path = nullptr;
    double bytes_per_second = 0;
    GameOptions game;
    bool page_cache = false;
    enum { kLog = kFirstOwnOption, kRate, kPageCache };
    const std::vector<option> options = reader_program_options({
        {"log", required_argument, nullptr, kLog},
        {"rate", required_argument, nullptr, kRate},
        {"page-cache", no_argument, nullptr, kPageCache},
    });
    options_begin();
    for (int code; (code = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1;) {
        if (const int taken = take_game_option(game, code, optarg)) {
            if (taken < 0)
                return usage_mistake(kProgram, kContactOptionMistake);
            continue;
        }
        switch (code) {
        case 'h':
        case kOptionHelp:
            print_usage(stdout);
            return 0;
        case kOptionVersion:
            return print_version(kProgram);
        case kLog:
            log_path = optarg;
            break;
        case kPageCache:
            page_cache = true;
            break;
        case kRate:
            if (!parse_rate(optarg, &bytes_per_second))
                return usage_mistake(kProgram, "--rate needs a number of MB/s, at least 0.01");
            break;
        default:
            return option_mistake(kProgram, code, argv);
        }
    }
    const char* const* positional = argv + optind;
    const int positional_count = argc - optind;
    const bool serves_game = game_given(game);
    if (positional_count != (serves_game ? 1 : 2))
        return usage_mistake(kProgram, serves_game ? "say the MOUNTPOINT (and nothing else)"
                                                   : "say the IMAGE and the MOUNTPOINT");
    const char* mount_point = positional[positional_count - 1];

    Server s;
    if (serves_game) {
        std::string error;
        if (!load_game(game, s.reader, &error)) {
            std::fprintf(stderr, "sfc-reader: %s\n", error.c_str());
            return 2;
        }
    } else {
        std::vector<uint8_t> image;
        if (!load_image(kProgram, positional[0], image))
            return 1;
        reader_load(s.reader, image);
    }
    if (!check_mount_point(kProgram, mount_point))
        return 1;
    s.reader.contacts = game.contacts;

    s.started = std::time(nullptr);
    s.bytes_per_second = bytes_per_second;
    s.page_cache = page_cache;
    // The default timer slack (50 us) would stretch every paced request, a few percent of a 64 KiB
    // read at USB 2.0 speed.
    if (bytes_per_second > 0)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A link in the log's place is refused, not followed: the log is often kept in a shared
    // directory such as /tmp, where anyone may plant one.
    if (log_path && !(s.log = open_log(kProgram, log_path)))
        return 1;
    const fuse_operations operations = make_operations();
    const int status = serve(kProgram, mount_point, operations, &s);
    if (s.log)
        std::fclose(s.log);
    return status;
}
