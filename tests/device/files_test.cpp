// The portable read of a file's last partial block that the platforms build on: against a read
// that moves whole blocks, as unbuffered reads do, the caller's bytes past the end of the file
// stay as they were.
#include "platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr uint8_t kUntouched = 0xEE;
constexpr uint8_t kPastTheEnd = 0xAA;   // what a block read leaves in the block past the file

uint8_t file_byte(uint64_t at)
{
    return uint8_t(at * 7 + at / 256 + 1);
}

// The file the block read serves, and the read (1-based) that fails; 0 for none.
uint64_t file_size = 0;
int failing_read = 0;
int reads = 0;

// Moves whole blocks of kFallbackAlign as an unbuffered read does: the part of the last block
// past the end of the file is written too, though not counted.
int64_t block_read(HostFile, uint8_t* buffer, uint32_t length, uint64_t offset)
{
    if (++reads == failing_read)
        return -1;
    EXPECT_EQ(offset % kFallbackAlign, 0u);
    EXPECT_EQ(length % kFallbackAlign, 0u);
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = offset + i < file_size ? file_byte(offset + i) : kPastTheEnd;
    return offset >= file_size ? 0 : int64_t(file_size - offset < length ? file_size - offset : length);
}

struct window_case {
    const char* name;
    uint64_t file_size;
    uint32_t offset;
    uint32_t length;
    int failing_read;
    int64_t got;
};

const window_case window_cases[] = {
    {"inside_the_file", 20000, 4096, 8192, 0, 8192},
    {"ending_past_the_end", 10000, 0, 16384, 0, 10000},
    {"starting_in_the_last_block", 10000, 8192, 8192, 0, 1808},
    {"a_file_smaller_than_a_block", 1000, 0, 4096, 0, 1000},
    {"starting_past_the_end", 10000, 12288, 4096, 0, 0},
    {"first_read_fails", 10000, 0, 16384, 1, -1},
    {"last_block_fails_after_the_whole_ones", 10000, 0, 16384, 2, 8192},
    {"only_a_last_block_and_it_fails", 1000, 0, 4096, 1, -1},
};

void PrintTo(const window_case& c, std::ostream* out)
{
    *out << c.name;
}

class within_file : public testing::TestWithParam<window_case> {};

TEST_P(within_file, reads_up_to_the_end_and_leaves_the_rest_of_the_buffer)
{
    const window_case& c = GetParam();
    file_size = c.file_size;
    failing_read = c.failing_read;
    reads = 0;
    alignas(kFallbackAlign) static uint8_t buffer[16384];
    std::memset(buffer, kUntouched, sizeof buffer);
    const int64_t got = read_within_file(0, c.file_size, buffer, c.length, c.offset, block_read);
    ASSERT_EQ(got, c.got);
    for (uint32_t i = 0; i < c.length; ++i) {
        if (int64_t(i) < got)
            ASSERT_EQ(buffer[i], file_byte(c.offset + i)) << "byte " << i;
        else
            ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(files, within_file, testing::ValuesIn(window_cases),
                         [](const testing::TestParamInfo<window_case>& info) {
                             return std::string(info.param.name);
                         });

// Where the file system does not say the size, nothing tells where the file ends: the read goes
// straight to the caller's buffer and counts what the system counted.
TEST(files_within_file, without_a_size_counts_what_the_read_counted)
{
    file_size = 10000;
    failing_read = 0;
    reads = 0;
    alignas(kFallbackAlign) static uint8_t buffer[16384];
    EXPECT_EQ(read_within_file(0, 0, buffer, sizeof buffer, 0, block_read), 10000);
    EXPECT_EQ(reads, 1);
}

TEST(files_alignment, only_powers_of_two_up_to_the_fallback_align_reads)
{
    for (uint32_t align : {1u, 512u, 2048u, 4096u})
        EXPECT_TRUE(is_usable_alignment(align)) << align;
    for (uint32_t align : {0u, 520u, 8192u, 3u})
        EXPECT_FALSE(is_usable_alignment(align)) << align;
}

} // namespace
