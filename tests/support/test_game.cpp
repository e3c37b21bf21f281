// Games for the ROM layer's tests, built from the header's documented layout.
#include "test_game.h"

#include <bit>
#include <cstring>

uint32_t header_offset(BoardKind board)
{
    return board_of(board).header_offset;
}

uint16_t test_checksum(const std::vector<uint8_t>& rom)
{
    const uint32_t part = std::bit_floor(uint32_t(rom.size()));
    const uint32_t rest = uint32_t(rom.size()) - part;
    uint32_t first = 0, second = 0;
    for (uint32_t i = 0; i < part; ++i)
        first += rom[i];
    for (uint32_t i = part; i < rom.size(); ++i)
        second += rom[i];
    return uint16_t(first + (rest ? part / rest : 0) * second);
}

TestGame test_game_for(BoardKind board, uint32_t size, uint32_t save_size)
{
    const Board& row = board_of(board);
    TestGame game{.board = board, .size = size, .map_byte = row.map_byte};
    game.cartridge_type = save_size ? row.type_byte_save : row.type_byte;
    const auto size_code = uint8_t(save_size ? std::bit_width(save_size / 1024) - 1 : 0);
    if (row.expansion_ram_byte)
        game.expansion_ram_byte = save_size ? size_code : row.expansion_ram_byte;
    else
        game.ram_size_byte = size_code;
    game.chip_subtype = row.chip_subtype;
    return game;
}

std::vector<uint8_t> make_test_rom(const TestGame& game)
{
    std::vector<uint8_t> rom = seeded_noise(game.size, game.seed);
    uint8_t* header = rom.data() + header_offset(game.board);
    std::memset(header, ' ', 21);
    std::memcpy(header, game.title.data(), game.title.size() < 21 ? game.title.size() : 21);
    header[0x15] = game.map_byte;
    header[0x16] = game.cartridge_type;
    header[0x17] = uint8_t(std::bit_width(std::bit_ceil(game.size) / 1024) - 1);
    header[0x18] = game.ram_size_byte;
    header[0x19] = 0x01;   // North America
    header[0x1A] = 0x01;
    header[0x1B] = 0x00;
    if (game.expansion_ram_byte || game.chip_subtype) {
        // The extended header, 16 bytes before the header, is there when the maker code is 0x33.
        header[0x1A] = 0x33;
        header[-0x03] = game.expansion_ram_byte;
        header[-0x01] = game.chip_subtype;
    }
    // The Sufami Turbo adapter's own ROM opens with its id and title, as the public
    // documentation of its header gives them.
    if (std::string(board_of(game.board).name) == "sufami") {
        std::memcpy(rom.data(), "BANDAI SFC-ADX", 14);
        std::memcpy(rom.data() + 0x10, "SFC-ADX BACKUP", 14);
    }
    header[0x3C] = 0x00;   // reset vector 0x8000
    header[0x3D] = 0x80;
    // Checksum and complement always add 2 × 0xFF to the sum, whatever their value.
    header[0x1C] = 0xFF;
    header[0x1D] = 0xFF;
    header[0x1E] = 0x00;
    header[0x1F] = 0x00;
    const uint16_t sum = test_checksum(rom);
    header[0x1C] = uint8_t(~sum);
    header[0x1D] = uint8_t(~sum >> 8);
    header[0x1E] = uint8_t(sum);
    header[0x1F] = uint8_t(sum >> 8);
    return rom;
}

std::vector<uint8_t> make_mini_cartridge(uint32_t size, uint32_t seed, const std::string& title, uint32_t ram_size)
{
    std::vector<uint8_t> rom = seeded_noise(size, seed);
    std::memcpy(rom.data(), "BANDAI SFC-ADX", 14);
    rom[0x0E] = rom[0x0F] = 0x00;
    std::memset(rom.data() + 0x10, ' ', 14);
    std::memcpy(rom.data() + 0x10, title.data(), title.size() < 14 ? title.size() : 14);
    rom[0x36] = uint8_t(size / (128 * 1024));
    rom[0x37] = uint8_t(ram_size / (2 * 1024));
    return rom;
}
