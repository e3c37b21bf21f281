// sfc-disk: the virtual cartridge reader as its USB mass-storage firmware sees it, one disk of
// sectors holding an ext4 filesystem labelled SFC with the reader's files, served as a single file
// through FUSE so that a loop device puts the real kernel between the tavo programs and the reader.
#include "cli.h"
#include "disk_layout.h"
#include "serve.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr char kProgram[] = "sfc-disk";
constexpr char kDiskName[] = "disk.img";

struct Disk {
    CartReader reader;
    DiskLayout layout;
    std::FILE* log = nullptr;
    time_t started = 0;
};

// ---- Serving it -------------------------------------------------------------------------------

Disk& disk()
{
    return *static_cast<Disk*>(fuse_get_context()->private_data);
}

bool is_disk(const char* path)
{
    return path[0] == '/' && std::strcmp(path + 1, kDiskName) == 0;
}

int disk_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    const Disk& d = disk();
    if (stat_root_entry(path, st, d.started))
        return 0;
    if (!is_disk(path))
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = off_t(d.layout.bytes.size());
    return 0;
}

int disk_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                 fuse_readdir_flags)
{
    return list_root(path, buffer, fill, {kDiskName});
}

int disk_open(const char* path, fuse_file_info* fi)
{
    if (!is_disk(path))
        return -ENOENT;
    // Every sector the loop device moves must reach the reader, as it reaches a USB device.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

// Whether disk block continues the stretch that begins at block first: both plain disk, or
// consecutive blocks of DUMP.ROM. One stretch of DUMP.ROM is one read of it.
bool continues(const Disk& d, uint64_t first, uint64_t block)
{
    const int32_t start = d.layout.dump_block[first];
    const int32_t next = d.layout.dump_block[block];
    return start == kNotDump ? next == kNotDump : next == start + int32_t(block - first);
}

int disk_read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (!is_disk(path))
        return -ENOENT;
    if (offset < 0)
        return -EINVAL;
    Disk& d = disk();
    const uint64_t begin = uint64_t(offset);
    const uint64_t end = std::min<uint64_t>(begin + size, d.layout.bytes.size());
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    for (uint64_t at = begin; at < end;) {
        const uint64_t first = at / kDiskBlockSize;
        uint64_t stop = (first + 1) * kDiskBlockSize;
        while (stop < end && continues(d, first, stop / kDiskBlockSize))
            stop += kDiskBlockSize;
        const size_t length = size_t(std::min(stop, end) - at);
        if (d.layout.dump_block[first] == kNotDump)
            std::memcpy(out, d.layout.bytes.data() + at, length);
        else
            reader_read(d.reader, ReaderFile::Dump, out, length,
                        uint64_t(d.layout.dump_block[first]) * kDiskBlockSize + at % kDiskBlockSize,
                        monotonic_ms());
        out += length;
        at += length;
    }
    log_traffic(d.reader, d.log);
    return end > begin ? int(end - begin) : 0;
}

// The disk keeps whatever is written to it, DUMP.ROM's blocks included (reads there still show
// the cartridge); command sectors are carried out before the write returns.
int disk_write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (!is_disk(path))
        return -ENOENT;
    if (offset < 0)
        return -EINVAL;
    Disk& d = disk();
    if (uint64_t(offset) >= d.layout.bytes.size())
        return -ENOSPC;
    const size_t length = size_t(std::min<uint64_t>(size, d.layout.bytes.size() - uint64_t(offset)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    std::memcpy(d.layout.bytes.data() + offset, bytes, length);
    reader_write_disk(d.reader, bytes, length, uint64_t(offset), monotonic_ms());
    log_traffic(d.reader, d.log);
    return int(length);
}

fuse_operations make_operations()
{
    fuse_operations operations{};
    operations.getattr = disk_getattr;
    operations.readdir = disk_readdir;
    operations.open = disk_open;
    operations.read = disk_read;
    operations.write = disk_write;
    return operations;
}

void print_usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: sfc-disk [--log FILE] IMAGE MOUNTPOINT\n"
                 "\n"
                 "Serves at MOUNTPOINT/disk.img the disk of a virtual SFC cartridge reader\n"
                 "holding the cartridge IMAGE, which fills the 16 MiB address space (a shorter\n"
                 "image repeats): an ext4 filesystem labelled SFC with T-DRIVER.DMP, CMD.CMD and\n"
                 "DUMP.ROM, laid out at start with mke2fs, tune2fs and debugfs (e2fsprogs).\n"
                 "Attach it with losetup --find --show --direct-io=on MOUNTPOINT/disk.img and\n"
                 "mount the loop device. Every sealed command sector written anywhere on the disk\n"
                 "is carried out; reads of DUMP.ROM's blocks show the selected half of the\n"
                 "cartridge (a filler before the first selection); the rest of the disk keeps\n"
                 "what is written to it, in memory only. Runs in the foreground until the\n"
                 "filesystem is unmounted (fusermount3 -u MOUNTPOINT) or the program is\n"
                 "interrupted.\n"
                 "\n"
                 "  --log FILE   append one line per command sector carried out and per read of\n"
                 "               DUMP.ROM, as sfc-reader --log writes them:\n"
                 "               write CMD.CMD 0x0 512 HEXBYTES | read DUMP.ROM 0xOFFSET LENGTH\n"
                 "  --help       show this text\n"
                 "  --version    print the version\n");
}

} // namespace

int main(int argc, char** argv)
{
    const char* log_path = nullptr;
    enum { kLog = kFirstOwnOption };
    const option options[] = {
        {"log", required_argument, nullptr, kLog},
        {"help", no_argument, nullptr, kOptionHelp},
        {"version", no_argument, nullptr, kOptionVersion},
        {},
    };
    options_begin();
    for (int code; (code = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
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
        default:
            return option_mistake(kProgram, code, argv);
        }
    }
    if (argc - optind != 2)
        return usage_mistake(kProgram, "say the IMAGE and the MOUNTPOINT");
    const char* const* positional = argv + optind;
    const char* image_path = positional[0];
    const char* mount_point = positional[1];

    std::vector<uint8_t> image;
    if (!load_image(kProgram, image_path, image) || !check_mount_point(kProgram, mount_point))
        return 1;
    Disk d;
    // The log is opened before the disk is laid out (seconds of work), so a bad one is told at once.
    if (log_path && !(d.log = open_log(kProgram, log_path)))
        return 1;
    reader_load(d.reader, image);
    d.reader.half = kNoHalf;
    d.started = std::time(nullptr);
    if (!lay_out_disk(d.reader.driver, d.layout))
        return 1;
    const fuse_operations operations = make_operations();
    const int status = serve(kProgram, mount_point, operations, &d);
    if (d.log)
        std::fclose(d.log);
    return status;
}
