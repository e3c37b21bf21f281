// Dump files read into one bus image: each checked to be a whole dump, read a chunk at a time,
// and several of one cartridge voted as they come, so that no second 16 MiB is ever held.
#include "dumps.h"

#include "rom.h"
#include "mend.h"
#include "utf8_path.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kLargePage = 0x200000;

// Dumps are read, and voted, this much at a time: each dump beyond the first costs one chunk,
// never another 16 MiB.
constexpr uint32_t kDumpChunk = 0x40000;

using DumpFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens a dump, checked to be one by its kind and size; nullptr with the reason when it is not.
// The dump is the user's own input, so a link to it is followed (only files we write never are).
DumpFile open_dump(const char* path, std::string* problem)
{
    DumpFile none(nullptr, std::fclose);
    uint64_t size = 0;
    if (!look_at_file(path, "a directory, not a dump", &size, problem))
        return none;
    if (size != kBusSize) {
        *problem = std::to_string(size) + " bytes, where a full dump holds the whole address space: " +
                   std::to_string(kBusSize) + " bytes";
        return none;
    }
    DumpFile file(std::fopen(path, "rb"), std::fclose);
    if (file)
        std::setvbuf(file.get(), nullptr, _IONBF, 0);   // straight into our buffers: no copy through the stream's
    else
        *problem = "cannot be read whole, or is not " + std::to_string(kBusSize) + " bytes long";
    return file;
}

} // namespace

void LargeBufferFree::operator()(uint8_t* buffer) const
{
    ::operator delete(buffer, std::align_val_t(kLargePage));
}

LargeBuffer large_buffer(size_t size)
{
    void* buffer = ::operator new(size, std::align_val_t(kLargePage), std::nothrow);
#ifdef __linux__
    if (buffer)
        madvise(buffer, size, MADV_HUGEPAGE);
#endif
    return LargeBuffer(static_cast<uint8_t*>(buffer));
}

DumpsLoad load_dumps(const std::vector<const char*>& paths, uint8_t* bus_image, DirectRead& record)
{
    DumpsLoad load;
    std::vector<DumpFile> files;
    for (const char* path : paths) {
        files.push_back(open_dump(path, &load.problem));
        if (!files.back())
            return {DumpsLoaded::NotADump, path, load.problem};
    }
    const int count = int(files.size());
    std::vector<std::vector<uint8_t>> chunks(size_t(count - 1), std::vector<uint8_t>(kDumpChunk));
    const uint8_t* reads[kMostDumps];
    const auto read_whole = [&](int d, uint8_t* out, uint32_t length) {
        if (std::fread(out, 1, length, files[size_t(d)].get()) == length)
            return true;
        load = {DumpsLoaded::NotADump, paths[size_t(d)],
                "cannot be read whole, or is not " + std::to_string(kBusSize) + " bytes long"};
        return false;
    };
    for (uint32_t address = 0; address < kBusSize; address += kDumpChunk) {
        uint8_t* voted = bus_image + address;
        reads[0] = voted;
        if (!read_whole(0, voted, kDumpChunk))
            return load;
        for (int d = 1; d < count; ++d) {
            reads[d] = chunks[size_t(d - 1)].data();
            if (!read_whole(d, chunks[size_t(d - 1)].data(), kDumpChunk))
                return load;
        }
        if (count > 1 && !vote_dumps(record, reads, count, address, kDumpChunk, voted))
            return {DumpsLoaded::Noise, nullptr, ""};
    }
    for (int d = 0; d < count; ++d) {
        uint8_t past;
        if (std::fread(&past, 1, 1, files[size_t(d)].get()) != 0)
            return {DumpsLoaded::NotADump, paths[size_t(d)],
                    "longer than the " + std::to_string(kBusSize) + " bytes of a full dump"};
    }
    return {};
}
