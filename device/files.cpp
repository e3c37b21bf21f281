// The portable half of the reader's file primitives: unbuffered reads at any offset and length,
// the paths of the files on its drive, and its DUMP.ROM and CMD.CMD held open for a run.
#include "volume.h"

#include <cstdio>
#include <cstring>
#include <new>

alignas(kFallbackAlign) uint8_t read_buffer[kReadBufferSize];

namespace {

// The last, partial block of a file is read here rather than into the caller's buffer.
alignas(kFallbackAlign) uint8_t last_block[kFallbackAlign];

} // namespace

// Unbuffered reads move whole blocks, so one ending inside the file's last block would also
// overwrite the caller's buffer past the end of the file, where the caller keeps older data.
// Whole fallback-sized blocks (multiples of any sector size) go straight into the buffer; the
// rest, which holds the end of the file, goes through last_block.
int64_t read_within_file(HostFile file, uint64_t size, uint8_t* buffer, uint32_t length,
                         uint32_t offset, FileRead read_at)
{
    if (size == 0 || size >= uint64_t(offset) + length)
        return read_at(file, buffer, length, offset);
    if (size <= offset)
        return 0;
    const uint32_t within = uint32_t(size - offset);
    const uint32_t whole = within - within % kFallbackAlign;
    const int64_t got = whole ? read_at(file, buffer, whole, offset) : 0;
    if (got != int64_t(whole))
        return got;
    const int64_t tail = read_at(file, last_block, kFallbackAlign, uint64_t(offset) + whole);
    if (tail < 0)
        return whole == 0 ? -1 : int64_t(whole);
    const uint32_t kept = uint32_t(tail) < within - whole ? uint32_t(tail) : within - whole;
    std::memcpy(buffer + whole, last_block, kept);
    return int64_t(whole) + kept;
}

bool is_usable_alignment(uint32_t align)
{
    return align >= 1 && align <= kFallbackAlign && (align & (align - 1)) == 0;
}

int32_t host_read_unbuffered(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset)
{
    FileIdentity identity;
    uint64_t size = 0;
    const HostFile file = host_open_reader_file(path, false, &identity, &size);
    if (file == kNoFile)
        return 0;
    const int32_t got = host_read_reader_file(file, size, buffer, length, offset);
    host_close_reader_file(file);
    return got;
}

namespace {

// Reads length bytes at offset through read_whole (an unbuffered read of whole blocks of align
// bytes into an aligned buffer), into a buffer that need not be aligned. Returns the bytes read.
template <typename ReadWhole>
int32_t read_aligned(uint32_t align, uint8_t* buffer, int32_t length, uint32_t offset, ReadWhole read_whole)
{
    if (length <= 0)
        return 0;
    const uint64_t first = offset - offset % align;
    const uint64_t end = uint64_t(offset) + uint32_t(length);
    const uint64_t last = (end + align - 1) / align * align;
    if (first == offset && last == end && reinterpret_cast<uintptr_t>(buffer) % align == 0)
        return read_whole(buffer, uint32_t(length), offset);

    // The caller's window is not sector-aligned: read the aligned window around it and copy out.
    const uint32_t span = uint32_t(last - first);
    const uint32_t head = uint32_t(offset - first);
    auto* bounce = static_cast<uint8_t*>(
        ::operator new(span, std::align_val_t(kFallbackAlign), std::nothrow));
    if (!bounce)
        return 0;
    const int32_t got = read_whole(bounce, span, uint32_t(first));
    int32_t copied = 0;
    if (got > int32_t(head)) {
        copied = got - int32_t(head) < length ? got - int32_t(head) : length;
        std::memcpy(buffer, bounce + head, size_t(copied));
    }
    ::operator delete(bounce, std::align_val_t(kFallbackAlign));
    return copied;
}

// One of the reader's files as a helper program holds it for its run.
struct HeldFile {
    const char* name;
    bool for_commands;
    HostFile file = kNoFile;
    bool opened_before = false;
    FileIdentity identity;   // of the first open in the run
    uint64_t size = 0;       // as the open said; for commands, as the writes since left it
};

bool holding = false;
uint32_t held_alignment = kFallbackAlign;
HeldFile held_dump{"DUMP.ROM", false, kNoFile, false, {}, 0};
HeldFile held_command{"CMD.CMD", true, kNoFile, false, {}, 0};

// Opens the held file unless it is open. Opened again after a failure, it must be the file the run
// first opened: a reader unplugged and another put in its place mid-run is not read on.
bool open_held(HeldFile& held)
{
    if (held.file != kNoFile)
        return true;
    char path[kPathSize];
    device_path(path, held.name);
    FileIdentity identity;
    uint64_t size = 0;
    const HostFile file = host_open_reader_file(path, held.for_commands, &identity, &size);
    if (file == kNoFile)
        return false;
    if (held.opened_before && !(identity == held.identity)) {
        host_close_reader_file(file);
        return false;
    }
    held.file = file;
    held.opened_before = true;
    held.identity = identity;
    held.size = size;
    return true;
}

// Closes the held file after a failure; the next use opens it again.
void drop_held(HeldFile& held)
{
    if (held.file != kNoFile)
        host_close_reader_file(held.file);
    held.file = kNoFile;
}

} // namespace

int32_t read_file_at(const char* path, uint8_t* buffer, int32_t length, uint32_t offset)
{
    return read_aligned(host_read_alignment(path), buffer, length, offset,
                        [path](uint8_t* whole, uint32_t span, uint32_t at) {
                            return host_read_unbuffered(path, whole, span, at);
                        });
}

void hold_reader_files()
{
    let_go_reader_files();
    holding = true;
    held_alignment = reader_read_alignment();
}

void let_go_reader_files()
{
    drop_held(held_dump);
    drop_held(held_command);
    held_dump.opened_before = false;
    held_command.opened_before = false;
    holding = false;
}

int32_t read_dump_rom(uint8_t* buffer, int32_t length, uint32_t offset)
{
    if (!holding) {
        char path[kPathSize];
        device_path(path, "DUMP.ROM");
        return read_file_at(path, buffer, length, offset);
    }
    if (!open_held(held_dump))
        return 0;
    const int32_t got = read_aligned(held_alignment, buffer, length, offset,
                                     [](uint8_t* whole, uint32_t span, uint32_t at) {
                                         return host_read_reader_file(held_dump.file, held_dump.size,
                                                                      whole, span, at);
                                     });
    if (got != length)
        drop_held(held_dump);
    return got;
}

int32_t write_command_file(const uint8_t* buffer, int32_t length)
{
    if (!holding) {
        char path[kPathSize];
        device_path(path, "CMD.CMD");
        return write_whole_file(path, buffer, length);
    }
    if (!open_held(held_command))
        return 0;
    const int32_t put = host_write_reader_file(held_command.file, buffer, length, &held_command.size);
    if (put != length)
        drop_held(held_command);
    return put;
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
