// tavo-demo: the tavo dump, run against a virtual reader holding the demo cartridge. It prints
// what tavo prints and writes FULL_DUMP.SFC; with --cartridge FILE it writes the demo
// cartridge itself to FILE instead, for comparing the dump against.
#include "dump.h"
#include "reader.h"
#include "volume.h"

#include <cstdio>
#include <cstring>

namespace {

int write_cartridge(const char* path)
{
    const std::vector<uint8_t> image = demo_cartridge();
    std::FILE* file = std::fopen(path, "wb");
    bool written = file && std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written)
        std::printf("Could not write %s\n", path);
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--cartridge") == 0)
        return write_cartridge(argv[2]);
    if (argc != 1) {
        std::printf("usage: tavo-demo [--cartridge FILE]\n");
        return 2;
    }
    static CartReader reader;
    reader_load(reader, demo_cartridge());
    VirtualDrive& drive = virtual_drive('E');
    drive.label = "SFC";
    drive.reader = &reader;
    virtual_host_use_real_files();
    console_prepare();
    return run_dump();
}
