// sfc-disk: the virtual cartridge reader as its USB mass-storage firmware sees it, one disk of
// sectors holding an ext4 filesystem labelled SFC with the reader's files, served as a single file
// through FUSE so that a loop device puts the real kernel between the tavo programs and the reader.
#include "serve.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr char kProgram[] = "sfc-disk";
constexpr char kDiskName[] = "disk.img";
// Room for DUMP.ROM and T-DRIVER.DMP beside ext4's own 4 MiB journal and inode tables; small
// enough that a label probe's reads at the disk's start and end stay clear of DUMP.ROM.
constexpr uint64_t kDiskSize = 32 << 20;
constexpr uint32_t kBlockSize = 4096;
constexpr int32_t kNotDump = -1;

struct Disk {
    CartReader reader;
    std::vector<uint8_t> bytes;        // the whole disk
    std::vector<int32_t> dump_block;   // per filesystem block: the block of DUMP.ROM it holds
    std::FILE* log = nullptr;
    time_t started = 0;
};

// ---- Laying out the disk ----------------------------------------------------------------------

// The scratch directory the disk is built in: its own, made fresh, removed with all it holds.
struct Scratch {
    std::string root;
    std::string files() const { return root + "/files"; }
    std::string image() const { return root + "/" + kDiskName; }
    std::string output() const { return root + "/tool.out"; }
    std::string errors() const { return root + "/tool.err"; }
};

const char* const kLaidOutFiles[] = {"T-DRIVER.DMP", "CMD.CMD", "DUMP.ROM"};

bool make_scratch(Scratch& scratch)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/sfc-disk.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "%s: cannot make a scratch directory: %s\n", kProgram,
                     std::strerror(errno));
        return false;
    }
    scratch.root = pattern;
    // mke2fs gives the filesystem's root the permissions of the directory it copies.
    if (mkdir(scratch.files().c_str(), 0755) != 0 || chmod(scratch.files().c_str(), 0755) != 0) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", kProgram, scratch.files().c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

void remove_scratch(const Scratch& scratch)
{
    if (scratch.root.empty())
        return;
    for (const char* name : kLaidOutFiles)
        unlink((scratch.files() + "/" + name).c_str());
    rmdir(scratch.files().c_str());
    for (const std::string& path : {scratch.image(), scratch.output(), scratch.errors()})
        unlink(path.c_str());
    rmdir(scratch.root.c_str());
}

// Creates path, which must not exist yet, holding bytes.
bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        done += written ? size_t(put) : 0;
    }
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (!written)
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path.c_str(),
                     std::strerror(errno));
    return written;
}

// The e2fsprogs tool of that name: searched in PATH's absolute directories, then where Debian
// keeps it, since an ordinary user's PATH lacks the sbin directories.
std::string find_tool(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string directories = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        const std::string directory = directories.substr(start, end - start);
        start = end + 1;
        if (directory.empty() || directory[0] != '/')
            continue;
        const std::string candidate = directory + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

void show_file(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        std::fwrite(chunk, 1, got, stderr);
    std::fclose(file);
}

// Runs a tool with these arguments, no shell between, its output into the scratch directory;
// true when it ran and exited 0, else its error output is shown.
bool run_tool(const Scratch& scratch, const std::vector<std::string>& arguments)
{
    const std::string tool = find_tool(arguments[0].c_str());
    if (tool.empty()) {
        std::fprintf(stderr, "%s: %s not found (package e2fsprogs)\n", kProgram,
                     arguments[0].c_str());
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, scratch.output().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, scratch.errors().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s: cannot run %s: %s\n", kProgram, tool.c_str(),
                     std::strerror(spawned));
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::fprintf(stderr, "%s: %s failed:\n", kProgram, tool.c_str());
    show_file(scratch.errors());
    return false;
}

// The filesystem blocks of a file in the image, in file order, as debugfs lists them. A file
// whose blocks do not number exactly its size is refused: it would have holes or index blocks.
bool list_blocks(const Scratch& scratch, const char* name, uint64_t size,
                 std::vector<uint32_t>& blocks)
{
    if (!run_tool(scratch, {"debugfs", "-R", std::string("blocks /") + name, scratch.image()}))
        return false;
    std::FILE* file = std::fopen(scratch.output().c_str(), "re");
    unsigned long block = 0;
    while (file && std::fscanf(file, "%lu", &block) == 1 && block < kDiskSize / kBlockSize)
        blocks.push_back(uint32_t(block));
    if (file)
        std::fclose(file);
    if (blocks.size() == size / kBlockSize)
        return true;
    std::fprintf(stderr, "%s: %s lies in %zu blocks, not %llu\n", kProgram, name, blocks.size(),
                 static_cast<unsigned long long>(size / kBlockSize));
    return false;
}

bool read_image(const Scratch& scratch, std::vector<uint8_t>& bytes)
{
    bytes.assign(kDiskSize, 0);
    const int fd = open(scratch.image().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    if (fd >= 0)
        close(fd);
    if (done == bytes.size())
        return true;
    std::fprintf(stderr, "%s: cannot read back the image %s\n", kProgram, scratch.image().c_str());
    return false;
}

// Builds the filesystem in the scratch directory and takes it into memory. Each file is laid
// out with a non-zero byte in every block, since mke2fs leaves all-zero blocks as holes, which
// ext4 then reads as zeros without asking the device; T-DRIVER.DMP's true bytes are put into
// its blocks afterwards. Delayed allocation's flush on close is switched off, as FAT has none:
// a command that is written but not synced must stay in the page cache, as on the real reader.
bool lay_out(const Scratch& scratch, Disk& disk)
{
    const std::vector<uint8_t>& driver = disk.reader.driver;
    const auto filled = [](size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(kNoHalfFiller[i % (sizeof kNoHalfFiller - 1)]);
        return bytes;
    };
    const int image = open(scratch.image().c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool sized = image >= 0 && ftruncate(image, off_t(kDiskSize)) == 0;
    if (image >= 0)
        close(image);
    if (!sized) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", kProgram, scratch.image().c_str(),
                     std::strerror(errno));
        return false;
    }
    std::vector<uint32_t> driver_blocks;
    std::vector<uint32_t> dump_blocks;
    if (!write_new_file(scratch.files() + "/T-DRIVER.DMP", filled(driver.size()), 0444) ||
        !write_new_file(scratch.files() + "/CMD.CMD", {}, 0644) ||
        !write_new_file(scratch.files() + "/DUMP.ROM", filled(kDumpFileSize), 0444) ||
        !run_tool(scratch, {"mke2fs", "-q", "-F", "-t", "ext4", "-b", std::to_string(kBlockSize),
                            "-L", "SFC", "-E", "lazy_itable_init=0,lazy_journal_init=0", "-d",
                            scratch.files(), scratch.image()}) ||
        !run_tool(scratch, {"tune2fs", "-E", "mount_opts=noauto_da_alloc", scratch.image()}) ||
        !list_blocks(scratch, "T-DRIVER.DMP", driver.size(), driver_blocks) ||
        !list_blocks(scratch, "DUMP.ROM", kDumpFileSize, dump_blocks) ||
        !read_image(scratch, disk.bytes))
        return false;
    for (size_t i = 0; i < driver_blocks.size(); ++i)
        std::memcpy(disk.bytes.data() + uint64_t(driver_blocks[i]) * kBlockSize,
                    driver.data() + i * kBlockSize, kBlockSize);
    disk.dump_block.assign(kDiskSize / kBlockSize, kNotDump);
    for (size_t i = 0; i < dump_blocks.size(); ++i)
        disk.dump_block[dump_blocks[i]] = int32_t(i);
    return true;
}

bool lay_out_disk(Disk& disk)
{
    Scratch scratch;
    const bool laid_out = make_scratch(scratch) && lay_out(scratch, disk);
    remove_scratch(scratch);
    return laid_out;
}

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
    st->st_size = off_t(d.bytes.size());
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
    const int32_t start = d.dump_block[first];
    const int32_t next = d.dump_block[block];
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
    const uint64_t end = std::min<uint64_t>(begin + size, d.bytes.size());
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    for (uint64_t at = begin; at < end;) {
        const uint64_t first = at / kBlockSize;
        uint64_t stop = (first + 1) * kBlockSize;
        while (stop < end && continues(d, first, stop / kBlockSize))
            stop += kBlockSize;
        const size_t length = size_t(std::min(stop, end) - at);
        if (d.dump_block[first] == kNotDump)
            std::memcpy(out, d.bytes.data() + at, length);
        else
            reader_read(d.reader, ReaderFile::Dump, out, length,
                        uint64_t(d.dump_block[first]) * kBlockSize + at % kBlockSize,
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
    if (uint64_t(offset) >= d.bytes.size())
        return -ENOSPC;
    const size_t length = size_t(std::min<uint64_t>(size, d.bytes.size() - uint64_t(offset)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    std::memcpy(d.bytes.data() + offset, bytes, length);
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
                 "Serves at MOUNTPOINT/disk.img the disk of a virtual SFC cartridge reader holding\n"
                 "the cartridge IMAGE, which fills the 16 MiB address space (a shorter image\n"
                 "repeats): an ext4 filesystem labelled SFC with T-DRIVER.DMP, CMD.CMD and\n"
                 "DUMP.ROM, laid out at start with mke2fs, tune2fs and debugfs (e2fsprogs). Attach\n"
                 "it with losetup --find --show --direct-io=on MOUNTPOINT/disk.img and mount the\n"
                 "loop device. Every sealed command sector written anywhere on the disk is carried\n"
                 "out; reads of DUMP.ROM's blocks show the selected half of the cartridge (a filler\n"
                 "before the first selection); the rest of the disk keeps what is written to it,\n"
                 "in memory only. Runs in the foreground until the filesystem is unmounted\n"
                 "(fusermount3 -u MOUNTPOINT) or the program is interrupted.\n"
                 "\n"
                 "  --log FILE   append one line per command sector carried out and per read of\n"
                 "               DUMP.ROM, as sfc-reader --log writes them:\n"
                 "               write CMD.CMD 0x0 512 HEXBYTES | read DUMP.ROM 0xOFFSET LENGTH\n"
                 "  --help       show this text\n");
}

} // namespace

int main(int argc, char** argv)
{
    const char* log_path = nullptr;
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
                std::fprintf(stderr, "%s: --log needs a file name\n", kProgram);
                return 2;
            }
            log_path = argv[++i];
        } else if (argument[0] == '-' && argument[1] != '\0') {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", kProgram, argument);
            return 2;
        } else if (positional_count < 2) {
            positional[positional_count++] = argument;
        } else {
            std::fprintf(stderr, "%s: unexpected argument %s (see --help)\n", kProgram, argument);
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
    if (!load_image(kProgram, image_path, image) || !check_mount_point(kProgram, mount_point))
        return 1;
    Disk d;
    reader_load(d.reader, image);
    d.reader.half = kNoHalf;
    d.started = std::time(nullptr);
    if (!lay_out_disk(d))
        return 1;
    if (log_path && !(d.log = open_log(kProgram, log_path)))
        return 1;
    const fuse_operations operations = make_operations();
    const int status = serve(kProgram, mount_point, operations, &d);
    if (d.log)
        std::fclose(d.log);
    return status;
}
