// Laying out sfc-disk's disk: mke2fs, tune2fs and debugfs run without a shell in a scratch
// directory of their own, and the image they make is taken into memory.
#include "disk_layout.h"

#include "model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kProgram[] = "sfc-disk";
constexpr char kImageName[] = "disk.img";

// The scratch directory the disk is built in: its own, made fresh, removed with all it holds.
struct Scratch {
    std::string root;
    std::string files() const { return root + "/files"; }
    std::string image() const { return root + "/" + kImageName; }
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
    while (file && std::fscanf(file, "%lu", &block) == 1 && block < kDiskSize / kDiskBlockSize)
        blocks.push_back(uint32_t(block));
    if (file)
        std::fclose(file);
    if (blocks.size() == size / kDiskBlockSize)
        return true;
    std::fprintf(stderr, "%s: %s lies in %zu blocks, not %llu\n", kProgram, name, blocks.size(),
                 static_cast<unsigned long long>(size / kDiskBlockSize));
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
bool lay_out(const Scratch& scratch, const std::vector<uint8_t>& driver, DiskLayout& layout)
{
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
        !run_tool(scratch, {"mke2fs", "-q", "-F", "-t", "ext4", "-b", std::to_string(kDiskBlockSize),
                            "-L", "SFC", "-E", "lazy_itable_init=0,lazy_journal_init=0", "-d",
                            scratch.files(), scratch.image()}) ||
        !run_tool(scratch, {"tune2fs", "-E", "mount_opts=noauto_da_alloc", scratch.image()}) ||
        !list_blocks(scratch, "T-DRIVER.DMP", driver.size(), driver_blocks) ||
        !list_blocks(scratch, "DUMP.ROM", kDumpFileSize, dump_blocks) ||
        !read_image(scratch, layout.bytes))
        return false;
    for (size_t i = 0; i < driver_blocks.size(); ++i)
        std::memcpy(layout.bytes.data() + uint64_t(driver_blocks[i]) * kDiskBlockSize,
                    driver.data() + i * kDiskBlockSize, kDiskBlockSize);
    layout.dump_block.assign(kDiskSize / kDiskBlockSize, kNotDump);
    for (size_t i = 0; i < dump_blocks.size(); ++i)
        layout.dump_block[dump_blocks[i]] = int32_t(i);
    return true;
}

} // namespace

bool lay_out_disk(const std::vector<uint8_t>& driver, DiskLayout& layout)
{
    Scratch scratch;
    const bool laid_out = make_scratch(scratch) && lay_out(scratch, driver, layout);
    remove_scratch(scratch);
    return laid_out;
}
