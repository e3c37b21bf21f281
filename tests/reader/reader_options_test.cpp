// The reader programs' options that set a game's contacts: what they refuse, in each option's
// own words, and what they take.
#include "reader_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Numbers are read strictly: what is not plainly the number meant (a space, a sign, a hex or
// exponent form, a value beyond the range, however far) is refused, never read as something
// near it; and each option's mistake is told in its own words.
TEST(ContactOptions, ValuesThatWillNotDoAreRefusedEachInItsOwnOptionsWords)
{
    const struct {
        int code;
        const char* name;
        std::vector<const char*> bad;
    } options[] = {
        {kOptionFlaky, "--flaky '",
         {"", "x", "-0.1", "1.5", "0.1,", "0.1,x", "0.1,-3", "0.1,2,3", "nan", "inf", " 0.1", "0.1 ", "+0.1",
          "0x0.1", "1e-3", "0.", ".", "0.1, 3", "0.1,+3", "0.1,0x10", "0.1,18446744073709551616",
          "0.1,99999999999999999999"}},
        {kOptionStuckBit, "--stuck-bit '", {"", "8", "-1", "3x", " 3", "3 ", "+3", "0x3", "3.0", "18446744073709551619"}},
        {kOptionFlakyAddress, "--flaky-address '",
         {"", "3", "3,", "24,0.1", "-1,0.1", "x,0.1", "3,1.5", "3,0.1,", "3,0.1,-2", "3;0.1", " 3,0.1", "3, 0.1",
          "0x3,0.1", "4294967299,0.1", "3,0x0.1"}},
    };
    for (const auto& option : options) {
        for (const char* bad : option.bad) {
            GameOptions game;
            std::string mistake;
            EXPECT_EQ(take_game_option(game, option.code, bad, &mistake), -1) << option.name << bad;
            EXPECT_EQ(mistake.rfind(std::string(option.name) + bad + "'", 0), 0u) << mistake;
        }
    }
    // The whole range is still taken, to its ends.
    const struct {
        int code;
        const char* value;
    } good[] = {
        {kOptionFlaky, "0"}, {kOptionFlaky, "1"}, {kOptionFlaky, ".5"}, {kOptionFlaky, "0.0003,18446744073709551615"},
        {kOptionStuckBit, "0"}, {kOptionStuckBit, "7"}, {kOptionStuckBit, "07"},
        {kOptionFlakyAddress, "23,1,0"}, {kOptionFlakyAddress, "0,0.01"},
    };
    for (const auto& option : good) {
        GameOptions game;
        std::string mistake;
        EXPECT_EQ(take_game_option(game, option.code, option.value, &mistake), 1) << option.value;
    }
    GameOptions game;
    std::string mistake;
    EXPECT_EQ(take_game_option(game, kOptionMap, "hirom", &mistake), 1);
    EXPECT_EQ(take_game_option(game, 'h', nullptr, &mistake), 0);
}

} // namespace
