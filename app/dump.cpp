// One run of the tool: the banner, the chunked read of the whole address space, the image file.
#include "dump.h"

#include "cart.h"
#include "volume.h"

#include <cstdio>
#include <cstring>

uint8_t image_buffer[kImageSize];

namespace {

// Reads one chunk into read_buffer, trying again a few times before giving up.
bool read_chunk(CartAddress address)
{
    for (int attempt = 0; attempt < kChunkReadAttempts; ++attempt) {
        if (cart_read(address, kChunkSize) == kChunkSize)
            return true;
    }
    return false;
}

} // namespace

int dump_cartridge()
{
    for (CartAddress address = 0; address < kImageSize; address += kChunkSize) {
        if (!read_chunk(address)) {
            std::printf("Could not read the cartridge at address 0x%06X; no image was written\n",
                        unsigned(address));
            return kExitReadFailed;
        }
        std::memcpy(image_buffer + address, read_buffer, kChunkSize);
        std::printf("%d/%d\r", address, kImageSize);
    }

    if (!replace_whole_file(kImageFileName, image_buffer, kImageSize)) {
        std::printf("Could not write %s\n", kImageFileName);
        return kExitWriteFailed;
    }
    return 0;
}

int run_dump()
{
    char reader_name[16] = "SFC";
    if (!find_cart_reader(reader_name))
        return std::printf("TAVO(%s)Open device failed\n", kBuildDate);
    std::printf("TAVO(%s)Open device success\n", kBuildDate);
    return dump_cartridge();
}
