// The cartridge connector's pins behind each address and data line.
#include "connector.h"
#include "verdict.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Connector, PinsAreTheCartridgeEdgesOwn)
{
    // The 62-pin cartridge edge: A0-A11 on pins 17 down to 6, A12-A23 on 37 to 48, D0-D3 on 19
    // to 22, D4-D7 on 50 to 53.
    const uint8_t address_pins[24] = {17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,
                                      37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
    const uint8_t data_pins[8] = {19, 20, 21, 22, 50, 51, 52, 53};
    for (int line = 0; line < 24; ++line)
        EXPECT_EQ(address_line_pin(line), address_pins[line]) << "A" << line;
    for (int line = 0; line < 8; ++line)
        EXPECT_EQ(data_line_pin(line), data_pins[line]) << "D" << line;
    const std::vector<ConnectorLine> lines = connector_lines('A', 0x801001);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].line, 0);
    EXPECT_EQ(lines[1].pin, 37);
    EXPECT_EQ(lines[2].pin, 48);
}

} // namespace
