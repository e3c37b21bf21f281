// The ROM and the save RAM taken off the bus: back exactly through every board, for sizes that are
// not powers of two too.
#include "bus.h"
#include "maps.h"
#include "rom_fixture.h"
#include "save_ram.h"
#include "verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Extraction, GivesBackTheExactRomAndSaveRamThroughEveryBoard)
{
    for (const RoundTrip& trip : round_trips) {
        SCOPED_TRACE(trip.game.title);
        // 7.875 MiB reaches 7E0000, the last ROM offset ExHiROM shows; it is a sum of six powers
        // of two, which the fixture's one-remainder checksum does not cover, so only its bytes
        // are compared.
        const bool simple_size = trip.game.size != 8 * MiB - 128 * KiB;
        const std::vector<uint8_t> rom = make_test_rom(trip.game);
        const std::vector<uint8_t> save_ram = seeded_noise(trip.save_ram_size, trip.game.seed + 100);
        const std::vector<uint8_t> bus = bus_of(rom, save_ram, trip.game.board);

        const DumpAnalysis analysis = analyse(bus, -1, 0);
        ASSERT_GE(analysis.map, 0) << analysis.problem;
        EXPECT_STREQ(memory_maps[analysis.map].name, trip.map) << map_reason(analysis);
        EXPECT_EQ(analysis.rom_size, rom.size());
        if (simple_size) {
            EXPECT_EQ(analysis.verdict, DumpVerdict::Verified) << map_reason(analysis);
        }
        EXPECT_TRUE(extracted_rom(bus, analysis) == rom);

        ASSERT_EQ(analysis.save_ram_size, trip.save_ram_size);
        std::vector<uint8_t> saved(analysis.save_ram_size);
        Bus image = bus_of_image(bus.data());
        extract_save_ram(image, memory_maps[analysis.map], analysis.save_ram_size, saved.data());
        EXPECT_TRUE(saved == save_ram);
    }
}

} // namespace
