// The portable half of the file primitives: unbuffered reads at any offset and length, device
// paths, and files of the host put in place only once their new contents are complete.
#include "volume.h"

#include "host.h"

#include <cstdio>
#include <cstring>
#include <new>

alignas(kFallbackAlign) uint8_t read_buffer[kReadBufferSize];

int32_t read_file_at(const char* path, uint8_t* buffer, int32_t length, uint32_t offset)
{
    if (length <= 0)
        return 0;
    const uint32_t align = host_read_alignment(path);
    const uint64_t first = offset - offset % align;
    const uint64_t end = uint64_t(offset) + uint32_t(length);
    const uint64_t last = (end + align - 1) / align * align;
    if (first == offset && last == end && reinterpret_cast<uintptr_t>(buffer) % align == 0)
        return host_read_unbuffered(path, buffer, uint32_t(length), offset);

    // The caller's window is not sector-aligned: read the aligned window around it and copy out.
    const uint32_t span = uint32_t(last - first);
    const uint32_t head = uint32_t(offset - first);
    auto* bounce = static_cast<uint8_t*>(
        ::operator new(span, std::align_val_t(kFallbackAlign), std::nothrow));
    if (!bounce)
        return 0;
    const int32_t got = host_read_unbuffered(path, bounce, span, uint32_t(first));
    int32_t copied = 0;
    if (got > int32_t(head)) {
        copied = got - int32_t(head) < length ? got - int32_t(head) : length;
        std::memcpy(buffer, bounce + head, size_t(copied));
    }
    ::operator delete(bounce, std::align_val_t(kFallbackAlign));
    return copied;
}

void device_path(char* out, const char* file_name)
{
    // A path cut short could name another file: leave it empty instead, which opens nothing.
    if (std::snprintf(out, kPathSize, "%s%c%s", drive_root, host_path_separator, file_name) >=
        kPathSize)
        out[0] = '\0';
}

bool output_open(OutputFile& file, const char* path)
{
    file.path[0] = '\0';
    // The host says why a path is too long; the temporary name beside it is the longer one, so
    // once that fits the path fits too.
    file.handle = host_create_temporary(path, file.temporary);
    if (file.handle == kNoFile)
        return false;
    std::snprintf(file.path, sizeof file.path, "%s", path);
    host_remove_on_interrupt(file.temporary);
    return true;
}

bool output_write(OutputFile& file, const uint8_t* buffer, int32_t length)
{
    if (host_write_file(file.handle, buffer, length))
        return true;
    output_abandon(file);
    return false;
}

bool output_commit(OutputFile& file, bool replace)
{
    // The commit closes the file whether or not it can then be put in place.
    const bool placed = host_commit_file(file.handle, file.temporary, file.path, replace);
    file.handle = kNoFile;
    if (!placed) {
        output_abandon(file);
        return false;
    }
    host_keep_on_interrupt(file.temporary);
    file.temporary[0] = '\0';
    return true;
}

bool output_finish(OutputFile& file, const uint8_t* buffer, int32_t length, bool replace)
{
    return output_write(file, buffer, length) && output_commit(file, replace);
}

void output_abandon(OutputFile& file)
{
    host_discard_file(file.handle, file.temporary);
    host_keep_on_interrupt(file.temporary);
    file.handle = kNoFile;
    file.temporary[0] = '\0';
}

void output_withdraw(OutputFile& file)
{
    host_discard_file(kNoFile, file.path);
}

bool save_whole_file(const char* path, const uint8_t* buffer, int32_t length, bool replace)
{
    OutputFile file;
    return output_open(file, path) && output_finish(file, buffer, length, replace);
}
