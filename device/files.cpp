// The portable half of the reader's file primitives: unbuffered reads at any offset and length,
// and the paths of the files on its drive.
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

uint32_t reader_read_alignment()
{
    char path[kPathSize];
    device_path(path, "DUMP.ROM");
    return host_read_alignment(path);
}

void device_path(char* out, const char* file_name)
{
    // A path cut short could name another file: leave it empty instead, which opens nothing.
    if (std::snprintf(out, kPathSize, "%s%c%s", drive_root, host_path_separator, file_name) >=
        kPathSize)
        out[0] = '\0';
}
