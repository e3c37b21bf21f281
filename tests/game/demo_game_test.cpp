// The demo games as built: each shows a valid internal header at 00:FFC0 of its board, with the
// checksum of the usual rule for its size, and vectors into its program.
#include "maps.h"
#include "model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Game {
    std::string name;
    BoardKind kind;
    size_t rom_size;
    size_t ram_size;
};

// TAVO_DEMO_GAMES: "name map rom_kib ram_kib" entries separated by commas.
std::vector<Game> built_games()
{
    std::vector<Game> games;
    std::stringstream list(TAVO_DEMO_GAMES);
    std::string entry;
    while (std::getline(list, entry, ',')) {
        std::stringstream fields(entry);
        Game game;
        std::string map;
        size_t rom_kib = 0, ram_kib = 0;
        fields >> game.name >> map >> rom_kib >> ram_kib;
        EXPECT_TRUE(board_kind_from_name(map.c_str(), &game.kind)) << entry;
        game.rom_size = rom_kib * 1024;
        game.ram_size = ram_kib * 1024;
        games.push_back(game);
    }
    return games;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

// The usual checksum rule: the largest power-of-two part, plus the rest (by the same rule)
// counted as often as it takes to fill the part's size again.
uint32_t rule_sum(const uint8_t* bytes, size_t size)
{
    const size_t part = std::bit_floor(size);
    uint32_t sum = 0;
    for (size_t i = 0; i < part; ++i)
        sum += bytes[i];
    if (size > part)
        sum += rule_sum(bytes + part, size - part) * uint32_t(part / std::bit_ceil(size - part));
    return sum;
}

uint16_t word_at(const std::vector<uint8_t>& bus, uint32_t address)
{
    return uint16_t(bus[address] | bus[address + 1] << 8);
}

TEST(DemoGame, ShowsAValidHeaderOnItsBoard)
{
    const std::vector<Game> games = built_games();
    ASSERT_FALSE(games.empty());
    for (const Game& game : games) {
        SCOPED_TRACE(game.name);
        const std::string base = std::string(TAVO_DEMO_GAME_DIR) + "/demo-" + game.name;
        const std::vector<uint8_t> rom = read_file(base + ".sfc");
        ASSERT_EQ(rom.size(), game.rom_size);
        EXPECT_EQ(read_file(base + ".srm").size(), game.ram_size);
        const std::vector<uint8_t> bus = board_bus_image(rom, {}, game.kind);

        const std::string title(bus.begin() + 0xFFC0, bus.begin() + 0xFFC0 + 21);
        EXPECT_EQ(title.rfind("TAVO DEMO ", 0), 0u) << title;
        // The map byte names the map of the board's name, slow ROM.
        EXPECT_EQ(map_for_byte(bus[0xFFD5]), map_for_name(board_kind_name(game.kind)));
        EXPECT_FALSE(map_byte_fast(bus[0xFFD5]));
        EXPECT_EQ(bus[0xFFD6], 0x02);   // ROM, RAM, battery
        EXPECT_EQ(size_t(1024) << bus[0xFFD7], std::bit_ceil(game.rom_size));
        EXPECT_EQ(size_t(1024) << bus[0xFFD8], game.ram_size);
        const uint16_t complement = word_at(bus, 0xFFDC);
        const uint16_t checksum = word_at(bus, 0xFFDE);
        EXPECT_EQ(uint16_t(checksum + complement), 0xFFFF);
        EXPECT_EQ(checksum, uint16_t(rule_sum(rom.data(), rom.size())));
        // The program starts at 00:8000 with the rti every other vector uses.
        EXPECT_EQ(word_at(bus, 0xFFFC), 0x8001);
        EXPECT_EQ(word_at(bus, 0xFFEA), 0x8000);
        EXPECT_EQ(bus[0x8000], 0x40);
    }
}

} // namespace
