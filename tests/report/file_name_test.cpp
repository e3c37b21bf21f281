// The names of the files a run writes, from the game's title, and the UTF-8 reader beneath them
// and the report's JSON and SVG text.
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(FileName, TitlesBecomeFileNamesSafeOnBothSystems)
{
    const std::pair<const char*, const char*> cases[] = {
        {"SUPER MARIOWORLD", "SUPER MARIOWORLD.sfc"},
        {"A/B\\C:D*E?F\"G<H>I|J", "A_B_C_D_E_F_G_H_I_J.sfc"},
        {"TAB\tAND\x7F", "TAB_AND_.sfc"},
        {"con", "con_.sfc"},
        {"COM7", "COM7_.sfc"},
        {"LPT1.X", "LPT1_.X.sfc"},
        {"NUL ", "NUL_.sfc"},
        {"CONSOLE", "CONSOLE.sfc"},
        {"ENDS WITH DOTS...  ", "ENDS WITH DOTS.sfc"},
        {"..", "untitled.sfc"},
        {"", "untitled.sfc"},
        {"COM0", "COM0_.sfc"},
        {"lpt0.bin", "lpt0_.bin.sfc"},
        {"CONIN$", "CONIN$_.sfc"},
        {"conout$.txt", "conout$_.txt.sfc"},
        {"CONOUT", "CONOUT.sfc"},
        {".HIDDEN", "HIDDEN.sfc"},
        {"-RF GAME", "RF GAME.sfc"},
        {"--. -X", "X.sfc"},
        {"A-B", "A-B.sfc"},
        {"\xC3\xA9T\xC3\xA9", "_T_.sfc"},   // beyond ASCII and not katakana: one '_' each
        {"\xEF\xBD\xB1\xEF\xBD\xB2 GAME", "ai GAME.sfc"},   // katakana, as title_text gives them
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(file_name_for_title(title, ".sfc"), name) << title;
}

// Half-width katakana (JIS X 0201 0xA1-0xDF, as title_text gives them: U+FF61-FF9F) become romaji,
// so that Japanese titles keep names of their own. Hepburn spellings.
TEST(FileName, KatakanaTitlesAreSpeltInRomaji)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\uFF76\uFF9E\uFF9D\uFF80\uFF9E\uFF91", "gandamu.sfc"},          // ｶﾞﾝﾀﾞﾑ
        {"\uFF8C\uFF9F\uFF99\uFF7D\uFF9E", "puruzu.sfc"},                  // ﾌﾟﾙｽﾞ
        {"\uFF7C\uFF6C\uFF72\uFF9D", "shain.sfc"},                          // ｼｬｲﾝ
        {"\uFF77\uFF6E\uFF73", "kyou.sfc"},                                  // ｷｮｳ
        {"\uFF81\uFF6D\uFF70", "chu-.sfc"},                                  // ﾁｭｰ
        {"\uFF7C\uFF9E\uFF6C\uFF9D\uFF8C\uFF9F", "janpu.sfc"},            // ｼﾞｬﾝﾌﾟ
        {"\uFF8B\uFF9F\uFF6F\uFF81", "pitchi.sfc"},                         // ﾋﾟｯﾁ
        {"\uFF9B\uFF6F\uFF78", "rokku.sfc"},                                 // ﾛｯｸ
        {"\uFF73\uFF9E\uFF67", "vua.sfc"},                                   // ｳﾞｧ
        {"\uFF8F\uFF98\uFF75\uFF65\uFF76\uFF70\uFF84", "mario ka-to.sfc"},  // ﾏﾘｵ･ｶｰﾄ
        {"\uFF66\uFF9E", "wo.sfc"},                                           // a mark that voices nothing
        {"\uFF62\uFF71\uFF63\uFF64\uFF61", "(a),.sfc"},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(file_name_for_title(title, ".sfc"), name) << title;

    // Every one of the 63 forms gives a name of its own kind: no '_' and no byte beyond ASCII.
    for (uint32_t code = 0xFF61; code <= 0xFF9F; ++code) {
        const std::string title = {char(0xEF), char(0x80 | (code >> 6 & 0x3F)), char(0x80 | (code & 0x3F))};
        const std::string name = file_name_for_title("A" + title + "A", ".sfc");
        EXPECT_EQ(name.find('_'), std::string::npos) << std::hex << code;
        for (char c : name)
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << std::hex << code;
    }
}

// The Unicode standard's table of well-formed UTF-8 byte sequences (Table 3-7), its edges, and
// the ill-formed forms around them: each ill-formed run stands for one U+FFFD, as long as the
// maximal subpart of a sequence it starts.
TEST(Utf8, SequencesAreTakenOnlyWhenWellFormed)
{
    struct Case {
        const char* bytes;
        size_t length;
        bool well_formed;
        uint32_t code_point;
    } const cases[] = {
        {"\x00", 1, true, 0x0000},
        {"\x7F", 1, true, 0x007F},
        {"\xC2\x80", 2, true, 0x0080},
        {"\xDF\xBF", 2, true, 0x07FF},
        {"\xE0\xA0\x80", 3, true, 0x0800},
        {"\xE1\x80\x80", 3, true, 0x1000},
        {"\xEC\xBF\xBF", 3, true, 0xCFFF},
        {"\xED\x80\x80", 3, true, 0xD000},
        {"\xED\x9F\xBF", 3, true, 0xD7FF},
        {"\xEE\x80\x80", 3, true, 0xE000},
        {"\xEF\xBF\xBF", 3, true, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, true, 0x10000},
        {"\xF1\x80\x80\x80", 4, true, 0x40000},
        {"\xF3\xBF\xBF\xBF", 4, true, 0xFFFFF},
        {"\xF4\x80\x80\x80", 4, true, 0x100000},
        {"\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
        {"\xE0\x80\x80", 1, false, 0xFFFD},        // overlong
        {"\xC0\xAF", 1, false, 0xFFFD},             // overlong, C0 never leads
        {"\xC1\xBF", 1, false, 0xFFFD},
        {"\xF0\x8F\xBF\xBF", 1, false, 0xFFFD},   // overlong four-byte form
        {"\xED\xA0\x80", 1, false, 0xFFFD},        // a surrogate
        {"\xED\xBF\xBF", 1, false, 0xFFFD},
        {"\xF4\x90\x80\x80", 1, false, 0xFFFD},   // above U+10FFFF
        {"\xF5\x80\x80\x80", 1, false, 0xFFFD},   // F5-FF never lead
        {"\xFF", 1, false, 0xFFFD},
        {"\x80", 1, false, 0xFFFD},                  // stray continuation bytes
        {"\xBF\x80", 1, false, 0xFFFD},
        {"\xC2", 1, false, 0xFFFD},                  // truncated
        {"\xC2\x41", 1, false, 0xFFFD},
        {"\xE1\x80", 2, false, 0xFFFD},
        {"\xE1\x80\x41", 2, false, 0xFFFD},
        {"\xF1\x80\x80", 3, false, 0xFFFD},
        {"\xF1\x80\x80\xC0", 3, false, 0xFFFD},
    };
    for (const Case& c : cases) {
        const std::string text = c.bytes[0] ? std::string(c.bytes) : std::string(1, '\0');
        SCOPED_TRACE(testing::PrintToString(text));
        const Utf8Sequence sequence = utf8_sequence(text, 0);
        EXPECT_EQ(sequence.length, c.length);
        EXPECT_EQ(sequence.well_formed, c.well_formed);
        EXPECT_EQ(sequence.code_point, c.code_point);
    }
}
