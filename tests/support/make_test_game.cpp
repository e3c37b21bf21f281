// make_test_game: writes a test game's ROM (and battery RAM) files for the command-line and
// end-to-end tests of sfc-rom, or a file of seeded noise.
//   make_test_game BOARD SIZE ROM_FILE [--save SIZE FILE] [--title T] [--map-byte N] [--type N]
//                  [--seed N] [--flip OFFSET]
//   make_test_game --noise SIZE FILE
//   make_test_game --mini-cartridge SIZE FILE [RAM_SIZE [TITLE]]   (a Sufami Turbo mini-cartridge's
//                  ROM, its header stating RAM_SIZE bytes of RAM, 0 without it)
//   make_test_game --sizes BOARD   (the sizes in KiB the board's games have, a line each)
#include "reader_options.h"
#include "test_game.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_file(const char* path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path, "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written)
        std::fprintf(stderr, "make_test_game: cannot write %s\n", path);
    return written;
}

uint32_t number(const char* text)
{
    return uint32_t(std::strtoul(text, nullptr, 0));
}

int usage()
{
    std::fprintf(stderr, "usage: make_test_game BOARD SIZE ROM_FILE [--save SIZE FILE]"
                         " [--title T] [--map-byte N] [--type N] [--seed N] [--flip OFFSET]\n"
                         "       make_test_game --noise SIZE FILE\n"
                         "       make_test_game --mini-cartridge SIZE FILE [RAM_SIZE [TITLE]]\n"
                         "       make_test_game --sizes BOARD\n"
                         "BOARD is %s\n",
                 board_choices().c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--noise") == 0)
        return write_file(argv[3], seeded_noise(number(argv[2]), 99)) ? 0 : 1;
    if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "--mini-cartridge") == 0)
        return write_file(argv[3], make_mini_cartridge(number(argv[2]), number(argv[2]) / 1024,
                                                       argc == 6 ? argv[5] : "TEST MINI",
                                                       argc >= 5 ? number(argv[4]) : 0))
                   ? 0
                   : 1;
    BoardKind board = BoardKind::LoRom;
    if (argc == 3 && std::strcmp(argv[1], "--sizes") == 0 && board_kind_from_name(argv[2], &board)) {
        for (const uint16_t kib : board_of(board).sizes_kib)
            std::printf("%u\n", unsigned(kib));
        return 0;
    }
    if (argc < 4 || !board_kind_from_name(argv[1], &board))
        return usage();
    const char* rom_path = argv[3];
    const char* save_path = nullptr;
    uint32_t save_size = 0;
    for (int i = 4; i + 2 < argc; ++i) {
        if (std::strcmp(argv[i], "--save") == 0)
            save_size = number(argv[i + 1]);
    }
    // A game holds its own header: an ExHiROM one begins past 4 MiB.
    const uint32_t size = number(argv[2]);
    if (size < board_of(board).header_offset + 0x40) {
        std::fprintf(stderr, "make_test_game: %s games hold their header at 0x%X: %u bytes is too small\n",
                     argv[1], unsigned(board_of(board).header_offset), unsigned(size));
        return 2;
    }
    // The board's own header fields first; the options below may then state others.
    TestGame game = test_game_for(board, size, save_size);
    int64_t flip = -1;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 == argc)
            return usage();
        if (option == "--save" && i + 2 < argc) {
            ++i;
            save_path = argv[++i];
        } else if (option == "--title") {
            game.title = argv[++i];
        } else if (option == "--map-byte") {
            game.map_byte = uint8_t(number(argv[++i]));
        } else if (option == "--type") {
            game.cartridge_type = uint8_t(number(argv[++i]));
        } else if (option == "--seed") {
            game.seed = number(argv[++i]);
        } else if (option == "--flip") {
            flip = number(argv[++i]);
        } else {
            return usage();
        }
    }
    std::vector<uint8_t> rom = make_test_rom(game);
    if (flip >= 0 && flip < int64_t(rom.size()))
        rom[size_t(flip)] ^= 0x01;
    if (!write_file(rom_path, rom))
        return 1;
    return !save_path || write_file(save_path, seeded_noise(save_size, game.seed + 100)) ? 0 : 1;
}
