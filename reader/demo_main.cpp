// tavo-demo: the tavo dump, run against a virtual reader holding the demo cartridge or, with
// --game FILE --map NAME [--save FILE], a game on that board. It prints what tavo prints and
// writes FULL_DUMP.SFC; with --cartridge FILE it writes the address space it would serve to FILE
// instead, for comparing the dump against.
#include "dump.h"
#include "reader.h"
#include "volume.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int write_cartridge(const char* path, const std::vector<uint8_t>& image)
{
    std::FILE* file = std::fopen(path, "wb");
    bool written = file && std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written)
        std::printf("Could not write %s\n", path);
    return written ? 0 : 1;
}

int usage()
{
    std::printf("usage: tavo-demo [--game FILE --map lorom|hirom|exhirom [--save FILE]]"
                " [--cartridge FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    GameOptions game;
    const char* cartridge_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const int taken = take_game_option(game, argc, argv, &i);
        if (taken < 0)
            return usage();
        if (taken > 0)
            continue;
        if (std::strcmp(argv[i], "--cartridge") != 0 || i + 1 == argc)
            return usage();
        cartridge_path = argv[++i];
    }
    static CartReader reader;
    if (!game.rom_path && !game.map_name && !game.save_path) {
        reader_load(reader, demo_cartridge());
    } else if (std::string error; !load_game(game, reader, &error)) {
        std::printf("tavo-demo: %s\n", error.c_str());
        return 2;
    }
    if (cartridge_path)
        return write_cartridge(cartridge_path, reader.cartridge);
    VirtualDrive& drive = virtual_drive('E');
    drive.label = "SFC";
    drive.reader = &reader;
    virtual_host_use_real_files();
    console_prepare();
    return run_dump();
}
