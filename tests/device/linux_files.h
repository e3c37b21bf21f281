// What the two suites of the Linux host share: a fresh directory on a disk and on tmpfs for each
// test, files and links in it, and tables whose rows are named.
#pragma once

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {


inline std::string make_temp_directory(const std::string& parent)
{
    std::string pattern = parent + "/tavo-host-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void make_directories(const std::string& path)
{
    std::error_code error;
    fs::create_directories(path, error);
}

inline void make_link(const std::string& target, const std::string& link)
{
    std::error_code error;
    fs::create_symlink(target, link, error);
}

// Table rows are named by their name, in test names and in listings, rather than by their bytes.
template <typename Row>
inline std::string row_name(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

template <typename Row>
    requires requires(const Row& row) { row.name; }
inline void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}


// Not periodic at 256 bytes, so a read from the wrong offset cannot match by chance.
inline uint8_t pattern_byte(size_t at)
{
    return uint8_t(at * 31 + at / 256);
}

inline std::string pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char(pattern_byte(i));
    return bytes;
}

struct filesystem_case {
    const char* name;
    std::string directory;
    bool tmpfs;
};

inline std::string test_program_directory()
{
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? fs::path(path).parent_path().string() : "";
}

inline bool is_tmpfs(const std::string& directory)
{
    struct statfs info {};
    return statfs(directory.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// A fresh directory on the filesystem under test: the build tree's disk, or tmpfs.
class on_filesystem : public testing::TestWithParam<filesystem_case> {
protected:
    void SetUp() override
    {
        const filesystem_case& c = GetParam();
        if (c.directory.empty() || access(c.directory.c_str(), W_OK) != 0)
            GTEST_SKIP() << "no writable directory for " << c.name;
        if (is_tmpfs(c.directory) != c.tmpfs)
            GTEST_SKIP() << c.directory << (c.tmpfs ? " is not tmpfs" : " is on tmpfs, not a disk");
        directory = make_temp_directory(c.directory);
        ASSERT_FALSE(directory.empty());
    }

    void TearDown() override
    {
        std::error_code error;
        if (!directory.empty())
            fs::remove_all(directory, error);
    }

    std::string directory;
};

inline const filesystem_case filesystem_cases[] = {
    {"disk", test_program_directory(), false},
    {"tmpfs", "/dev/shm", true},
};

} // namespace
