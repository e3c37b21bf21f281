// The virtual cartridge reader served as a real filesystem through FUSE: its files, their fixed
// modes and sizes, commands carried out as they are written, and the link's pace.
#include "serve.h"

#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ReaderServer& server()
{
    return *static_cast<ReaderServer*>(fuse_get_context()->private_data);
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
void pace(const ReaderServer& s, timespec started, size_t length)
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
void drain_traffic(ReaderServer& s)
{
    log_traffic(s.reader, s.log);
}

int reader_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    ReaderServer& s = server();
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
    ReaderServer& s = server();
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
void finish_request(ReaderServer& s, timespec started, size_t length)
{
    drain_traffic(s);
    pace(s, started, length);
}

int reader_read_op(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    ReaderFile file;
    if (const int refused = request_target(path, offset, &file))
        return refused;
    ReaderServer& s = server();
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
    ReaderServer& s = server();
    const timespec started = monotonic_now();
    reader_write(s.reader, file, reinterpret_cast<const uint8_t*>(buffer), size, uint64_t(offset),
                 monotonic_ms());
    finish_request(s, started, size);
    // Whatever is not a command is accepted and ignored, as a device must ignore ordinary writes.
    return int(size);
}

} // namespace

fuse_operations reader_operations()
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

