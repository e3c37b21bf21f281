// The cartridge header read on its own: the title's text and the battery RAM it states.
#include "rom_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Header, TitlesReadAsJisX0201WithoutTheirPadding)
{
    // 0xB1 and 0xB2 are katakana A and I, U+FF71 and U+FF72 as half-width forms.
    RomHeader header{};
    std::memcpy(header.title, "\xB1\xB2 GAME\x01             ", sizeof header.title);
    EXPECT_EQ(title_text(header), "\xEF\xBD\xB1\xEF\xBD\xB2 GAME?");
    EXPECT_FALSE(judge_header(header).title_printable);
    std::memcpy(header.title, "PADDED WITH ZEROS\0\0\0\0", sizeof header.title);
    EXPECT_EQ(title_text(header), "PADDED WITH ZEROS");
    EXPECT_TRUE(judge_header(header).title_printable);
}

// Coprocessor boards state their battery RAM in the extended header when the header's own RAM
// size byte is 0; other boards' extended header says nothing of it.
TEST(Header, SaveRamSizeComesFromTheExtendedHeaderOnCoprocessorBoards)
{
    struct Case {
        uint8_t type, ram_size_byte, developer, expansion_ram_byte;
        uint32_t size;
    } const cases[] = {
        {0x15, 0x00, 0x33, 0x05, 32 * KiB},   // Super FX with RAM and battery, size extended only
        {0x15, 0x03, 0x33, 0x05, 8 * KiB},    // the header's own byte first
        {0x15, 0x00, 0x01, 0x05, 0},          // no extended header to read
        {0x02, 0x00, 0x33, 0x05, 0},          // no coprocessor
        {0x14, 0x00, 0x33, 0x05, 0},          // no battery
    };
    for (const Case& c : cases) {
        RomHeader header{};
        header.cartridge_type = c.type;
        header.ram_size_byte = c.ram_size_byte;
        header.developer = c.developer;
        header.expansion_ram_byte = c.expansion_ram_byte;
        EXPECT_EQ(save_ram_size(header), c.size) << std::hex << int(c.type) << " " << int(c.developer);
    }
}

} // namespace
