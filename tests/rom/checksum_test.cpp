// The header's checksum as a real cartridge counts it, over sizes that are not powers of two.
#include "rom_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Checksum, CountsTheRemainderAsOftenAsItFitsTheLargestPart)
{
    // Zeros but for one byte of 0x10 in the largest power-of-two part and one of 0x07 past it.
    struct Case {
        BoardKind board;
        uint32_t size;
        uint16_t expected;
    } const cases[] = {
        {.board = BoardKind::LoRom, .size = 1 * MiB, .expected = 0x10 + 0x07},
        {.board = BoardKind::LoRom, .size = 1280 * KiB, .expected = 0x10 + 4 * 0x07},
        {.board = BoardKind::HiRom, .size = 2560 * KiB, .expected = 0x10 + 4 * 0x07},
        {.board = BoardKind::HiRom, .size = 3 * MiB, .expected = 0x10 + 2 * 0x07},
        {.board = BoardKind::ExHiRom, .size = 6 * MiB, .expected = 0x10 + 2 * 0x07},
        {.board = BoardKind::ExHiRom, .size = 5 * MiB, .expected = 0x10 + 4 * 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> rom(c.size, 0);
        rom[0x100] = 0x10;
        rom[c.size - 0x100] = 0x07;
        const std::vector<uint8_t> bus = bus_of(rom, {}, c.board);
        const int map = map_for_name(board_kind_name(c.board));
        Bus image = bus_of_image(bus.data());
        EXPECT_EQ(rom_checksum(image, memory_maps[map], c.size), c.expected);
        // A game file's bytes in file order are counted alike.
        EXPECT_EQ(rom_checksum(rom.data(), c.size), c.expected);
    }
}

} // namespace
