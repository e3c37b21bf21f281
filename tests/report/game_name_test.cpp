// A game's files are named after its title only when the run has no evidence that the title was
// read wrong: a stuck data line, a title byte that read unsteadily, or a byte no title holds
// (JIS X 0201: printable ASCII and half-width katakana) give the ROM's CRC32 instead.
#include "report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(GameName, TheTitleUnlessTheRunShowsItReadWrong)
{
    const struct {
        const char* what;
        const char* title;              // 21 bytes, space padded
        bool stuck;                     // the run named a stuck data line
        BusRange unsteady;              // {0, 0}: none
        uint32_t unsettled;             // 0: none
        bool direct;                    // a read from the reader (a ReadCheck), or a dump file
        bool verified;                  // the checksum fits (after mending)
        const char* name;
        const char* doubt;
    } cases[] = {
        {"a clean read", "SUPER GAME           ", false, {0, 0}, 0, true, true, "SUPER GAME.sfc", ""},
        {"a dump file", "SUPER GAME           ", false, {0, 0}, 0, false, true, "SUPER GAME.sfc", ""},
        // D3 stuck low: "TAVO DEMO LOROM-1M" reads so, every character still one a title may hold.
        {"a stuck data line", "TAVG DEEG DGRGE%1E   ", true, {0, 0}, 0, true, false, "4f732b21.sfc",
         "a data line is stuck"},
        {"a stuck data line in a dump", "TAVG DEEG DGRGE%1E   ", true, {0, 0}, 0, false, false, "4f732b21.sfc",
         "a data line is stuck"},
        {"a title byte unsteady", "SUPER GAME           ", false, {0x00FFC4, 1}, 0, true, false, "4f732b21.sfc",
         "its bytes read unsteadily"},
        {"unsteady from before the title into it", "SUPER GAME           ", false, {0x00FF00, 0xC1}, 0, true,
         false, "4f732b21.sfc", "its bytes read unsteadily"},
        {"its last byte unsteady", "SUPER GAME           ", false, {0x00FFD4, 1}, 0, true, false, "4f732b21.sfc",
         "its bytes read unsteadily"},
        // Mended by votes, and the checksum fits what they settled on: the title stands.
        {"a title byte mended under a checksum that fits", "SUPER GAME           ", false, {0x00FFC4, 1}, 0,
         true, true, "SUPER GAME.sfc", ""},
        {"unsteady just past the title", "SUPER GAME           ", false, {0x00FFD5, 8}, 0, true, false,
         "SUPER GAME.sfc", ""},
        {"unsteady elsewhere", "SUPER GAME           ", false, {0x018000, 4}, 0, true, false, "SUPER GAME.sfc",
         ""},
        {"a title byte unsettled", "SUPER GAME           ", false, {0, 0}, 0x00FFC0, true, true, "4f732b21.sfc",
         "its bytes never read the same three times"},
        {"a control character", "SUPER\x07GAME           ", false, {0, 0}, 0, true, true, "4f732b21.sfc",
         "it holds bytes no title holds"},
        {"a byte beyond JIS X 0201", "SUPER GAME\xE5          ", false, {0, 0}, 0, false, true, "4f732b21.sfc",
         "it holds bytes no title holds"},
        {"half-width katakana", "\xBD\xB0\xCA\xDF\xB0 \xB9\xDE\xB0\xD1          ", false, {0, 0}, 0, true,
         true, "su-pa- ge-mu.sfc", ""},
        {"padded with zeros", "SUPER GAME\0\0\0\0\0\0\0\0\0\0\0", false, {0, 0}, 0, true, true,
         "SUPER GAME.sfc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DumpAnalysis analysis{};
        analysis.verdict = c.verified ? DumpVerdict::Verified : DumpVerdict::ChecksumMismatch;
        std::memcpy(analysis.header.title, c.title, sizeof analysis.header.title);
        if (c.stuck)
            analysis.stuck_lines.push_back({{'D', 3, 22}, 0});
        ReadCheck check;
        if (c.unsteady.length)
            check.unsteady_ranges.push_back(c.unsteady);
        if (c.unsettled)
            check.unsettled.push_back(c.unsettled);
        const ReadCheck* read = c.direct ? &check : nullptr;
        EXPECT_EQ(game_file_name(analysis, read, 0x4f732b21, ".sfc"), c.name);
        EXPECT_EQ(title_doubt(analysis, read), c.doubt);
    }
}

} // namespace
