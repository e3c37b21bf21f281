// Test helper run under Wine: reads windows that cross the end of a file through the Windows host
// and checks that the bytes read are the file's and that the caller's bytes past its end stay
// untouched. usage: read_past_end DIRECTORY (a drive such as "D:").
#include "volume.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kUntouched = 0xEE;

uint8_t file_byte(uint32_t at)
{
    return uint8_t(at * 7 + 3);
}

bool make_file(const char* path, uint32_t size)
{
    static uint8_t contents[0x10000];
    for (uint32_t at = 0; at < size; ++at)
        contents[at] = file_byte(at);
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, contents, size, &written, nullptr) && written == size;
    return CloseHandle(file) && whole;
}

struct Case {
    uint32_t file_size;
    uint32_t offset;
    int32_t length;
    uint32_t misalign;   // how far the caller's buffer sits from an aligned address
};

// Whole sectors and a partial one, only a partial one, the identification record's window near
// the end of a short file, and windows the portable layer must widen to sectors.
constexpr Case kCases[] = {
    {1000, 0, 4096, 0},       {5000, 0, 8192, 0},     {5000, 4096, 4096, 0},
    {0x8258, 0x8000, 1024, 0}, {0x8258, 0x8000, 1024, 1}, {1000, 100, 2000, 1},
    {1000, 512, 512, 0},       {1000, 1000, 512, 0},
};

bool check(const char* path, const Case& c)
{
    uint8_t* buffer = read_buffer + c.misalign;
    const int32_t guard = 8192;
    std::memset(buffer, kUntouched, size_t(c.length + guard));
    const int32_t got = read_file_at(path, buffer, c.length, c.offset);
    const int32_t within = c.offset < c.file_size ? int32_t(c.file_size - c.offset) : 0;
    const int32_t expected = within < c.length ? within : c.length;
    bool good = got == expected;
    for (int32_t at = 0; good && at < c.length + guard; ++at)
        good = buffer[at] == (at < expected ? file_byte(c.offset + uint32_t(at)) : kUntouched);
    std::printf("%s: file of %u bytes, %d at %u into a buffer %u past alignment: got %d of %d\n",
                good ? "ok" : "FAILED", c.file_size, c.length, c.offset, c.misalign, got, expected);
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("usage: read_past_end DIRECTORY\n");
        return 2;
    }
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s\\TAIL.BIN", argv[1]);
    bool all = true;
    for (const Case& c : kCases) {
        if (!make_file(path, c.file_size)) {
            std::printf("cannot write %s\n", path);
            return 2;
        }
        all = check(path, c) && all;
    }
    DeleteFileA(path);
    return all ? 0 : 1;
}
