// One run of the tool: the banner, the chunked read of the whole address space, the image file.
#include "dump.h"

#include "cart.h"
#include "output.h"
#include "volume.h"

#include <cstring>

uint8_t image_buffer[kImageSize];

namespace {

// Reads one chunk into read_buffer, trying again a few times before giving up.
bool read_chunk(CartAddress address)
{
    for (int attempt = 0; attempt < kChunkReadAttempts; ++attempt) {
        if (attempt > 0)
            host_sleep_ms(kChunkRetryWaitMs);
        if (cart_read(address, kChunkSize) == kChunkSize)
            return true;
    }
    return false;
}

int report_write_failure()
{
    console_printf("Could not write %s: %s\n", kImageFileName, host_last_error());
    return kTavoWriteFailed;
}

// Creates the image's temporary file with all its space set aside, so that a directory that
// cannot take it, a directory in its way or a disk too small is found before the cartridge is
// read; an older image is left alone until the new one is whole.
bool prepare_image(OutputFile& image)
{
    return output_open(image, kImageFileName) && output_reserve(image, kImageSize);
}

} // namespace

int dump_cartridge()
{
    OutputFile image;
    if (!prepare_image(image))
        return report_write_failure();
    if (!hold_reader("no image was written")) {
        output_abandon(image);
        return kTavoReaderBusy;
    }
    for (CartAddress address = 0; address < kImageSize; address += kChunkSize) {
        if (!read_chunk(address)) {
            output_abandon(image);
            console_printf("Could not read the cartridge at address 0x%06X; no image was written\n",
                           unsigned(address));
            return kTavoReadFailed;
        }
        std::memcpy(image_buffer + address, read_buffer, kChunkSize);
        console_printf("%d/%d\r", address, kImageSize);
    }
    if (!output_finish(image, image_buffer, kImageSize, true))
        return report_write_failure();
    return 0;
}

int run_dump()
{
    char reader_name[16] = "SFC";
    if (!find_cart_reader(reader_name))
        return console_printf("TAVO(%s)Open device failed\n", kBuildDate);
    console_printf("TAVO(%s)Open device success\n", kBuildDate);
    return dump_cartridge();
}
