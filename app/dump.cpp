// One run of the tool: the banner, the chunked read of the whole address space, the image file.
#include "dump.h"

#include "cart.h"
#include "host.h"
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
    return kExitWriteFailed;
}

// Holds the reader for this run; says why not.
bool take_reader()
{
    switch (lock_reader()) {
    case ReaderLock::Taken:
        return true;
    case ReaderLock::Busy:
        console_printf("Another program is using the reader; no image was written\n");
        return false;
    case ReaderLock::Failed:
        break;
    }
    console_printf("Could not lock the reader for this run; no image was written\n");
    return false;
}

// Creates the image's temporary file with all its space set aside, so that a directory that
// cannot take it, a directory in its way or a disk too small is found before the cartridge is
// read; an older image is left alone until the new one is whole.
bool prepare_image(OutputFile& image)
{
    if (!output_open(image, kImageFileName))
        return false;
    if (host_can_replace(kImageFileName) && host_reserve_file(image.handle, kImageSize))
        return true;
    output_abandon(image);
    return false;
}

} // namespace

int dump_cartridge()
{
    OutputFile image;
    if (!prepare_image(image))
        return report_write_failure();
    if (!take_reader()) {
        output_abandon(image);
        return kExitReaderBusy;
    }
    for (CartAddress address = 0; address < kImageSize; address += kChunkSize) {
        if (!read_chunk(address)) {
            output_abandon(image);
            console_printf("Could not read the cartridge at address 0x%06X; no image was written\n",
                           unsigned(address));
            return kExitReadFailed;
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
