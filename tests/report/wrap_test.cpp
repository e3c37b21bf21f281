// The report's lines kept within a console: broken at spaces into lines of at most 79 columns,
// the rest two past the label column; words, characters beyond ASCII and short lines left whole.
#include "report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// count copies of word, a space between each.
std::string words(const std::string& word, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " " : "") + word;
    return out;
}

const std::string kIndent(13, ' ');

TEST(Wrap, BreaksAtSpacesPastTheLabelColumn)
{
    const std::string long_path(90, 'p');
    const struct {
        const char* what;
        std::string text;
        std::string wrapped;
    } cases[] = {
        {"short lines as they are", "Title      GAME\nVersion    1.0\n", "Title      GAME\nVersion    1.0\n"},
        // 11 + 68 = 79 columns fit; one more does not.
        {"79 columns fit", "Unsteady   " + std::string(68, 'x'), "Unsteady   " + std::string(68, 'x')},
        {"80 columns break at the last space",
         "Unsteady   " + std::string(60, 'x') + " " + std::string(8, 'y'),
         "Unsteady   " + std::string(60, 'x') + "\n" + kIndent + std::string(8, 'y')},
        // Words of 4 and a space: the 13th word ends at column 75, the 14th would end at 80; the
        // same from 13 columns in, where the 13th ends at 77.
        {"as many words as fit, then the rest", "Unsteady   " + words("abcd", 15),
         "Unsteady   " + words("abcd", 13) + "\n" + kIndent + words("abcd", 2)},
        {"a continuation line breaks under its own indent", kIndent + words("abcd", 15),
         kIndent + words("abcd", 13) + "\n" + kIndent + words("abcd", 2)},
        {"three lines of one", "Read       " + words("abcdefghi", 15),
         "Read       " + words("abcdefghi", 6) + "\n" + kIndent + words("abcdefghi", 6) + "\n" + kIndent +
             words("abcdefghi", 3)},
        // A path has no space to break at; the label's spaces are never one.
        {"a word wider than the room stays whole", "Written    " + long_path, "Written    " + long_path},
        {"a wide word goes to a line of its own", "Written    a.sfc, " + long_path + " b",
         "Written    a.sfc,\n" + kIndent + long_path + "\n" + kIndent + "b"},
        {"the lines around a broken one keep their place",
         "Title      A\nUnsteady   " + words("abcd", 15) + "\nCRC32      1234abcd\n",
         "Title      A\nUnsteady   " + words("abcd", 13) + "\n" + kIndent + words("abcd", 2) +
             "\nCRC32      1234abcd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wrap_lines(c.text, kReportWidth, kReportIndent), c.wrapped);
    }
}

TEST(Wrap, CountsCharactersNotBytes)
{
    std::string katakana;
    for (int i = 0; i < 68; ++i)
        katakana += "\xE3\x82\xA2";   // U+30A2
    const std::string title = "Title      " + katakana;
    EXPECT_EQ(wrap_lines(title, kReportWidth, kReportIndent), title);
    const std::string wider = "Title      " + katakana + " " + "\xE3\x82\xA2";
    EXPECT_EQ(wrap_lines(wider, kReportWidth, kReportIndent), title + "\n" + kIndent + "\xE3\x82\xA2");
}

} // namespace
