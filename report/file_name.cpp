// A game's file name from its title, valid and harmless on both Windows and Linux.
#include "report.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool forbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

bool trimmed(char c)
{
    return c == ' ' || c == '.';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Windows opens a device instead of a file for these names, whatever extension follows.
bool reserved_device_name(const std::string& stem)
{
    std::string name;
    for (char c : stem.substr(0, stem.find('.')))
        name += upper(c);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '0' && name[3] <= '9';
}

// The half-width forms U+FF61-FF9F, JIS X 0201's 0xA1-0xDF in a header, in Hepburn romaji, with
// the voiced forms a following dakuten (U+FF9E) or handakuten (U+FF9F) mark makes of them.
struct Kana {
    const char* plain;
    const char* voiced;
    const char* half_voiced;
};

constexpr uint32_t kFirstKana = 0xFF61;
constexpr uint32_t kLastKana = 0xFF9F;
constexpr uint32_t kSmallTsu = 0xFF6F;
constexpr uint32_t kDakuten = 0xFF9E;
constexpr uint32_t kHandakuten = 0xFF9F;

const Kana kana_table[kLastKana - kFirstKana + 1] = {
    {".", nullptr, nullptr},   {"(", nullptr, nullptr},   {")", nullptr, nullptr},    // 。「」
    {",", nullptr, nullptr},   {" ", nullptr, nullptr},   {"wo", nullptr, nullptr},   // 、・ヲ
    {"a", nullptr, nullptr},   {"i", nullptr, nullptr},   {"u", nullptr, nullptr},    // small ァィゥ
    {"e", nullptr, nullptr},   {"o", nullptr, nullptr},                               // small ェォ
    {"ya", nullptr, nullptr},  {"yu", nullptr, nullptr},  {"yo", nullptr, nullptr},   // small ャュョ
    {"", nullptr, nullptr},                                                           // small ッ
    {"-", nullptr, nullptr},                                                          // ー
    {"a", nullptr, nullptr},   {"i", nullptr, nullptr},   {"u", "vu", nullptr},
    {"e", nullptr, nullptr},   {"o", nullptr, nullptr},
    {"ka", "ga", nullptr},     {"ki", "gi", nullptr},     {"ku", "gu", nullptr},
    {"ke", "ge", nullptr},     {"ko", "go", nullptr},
    {"sa", "za", nullptr},     {"shi", "ji", nullptr},    {"su", "zu", nullptr},
    {"se", "ze", nullptr},     {"so", "zo", nullptr},
    {"ta", "da", nullptr},     {"chi", "ji", nullptr},    {"tsu", "zu", nullptr},
    {"te", "de", nullptr},     {"to", "do", nullptr},
    {"na", nullptr, nullptr},  {"ni", nullptr, nullptr},  {"nu", nullptr, nullptr},
    {"ne", nullptr, nullptr},  {"no", nullptr, nullptr},
    {"ha", "ba", "pa"},        {"hi", "bi", "pi"},        {"fu", "bu", "pu"},
    {"he", "be", "pe"},        {"ho", "bo", "po"},
    {"ma", nullptr, nullptr},  {"mi", nullptr, nullptr},  {"mu", nullptr, nullptr},
    {"me", nullptr, nullptr},  {"mo", nullptr, nullptr},
    {"ya", nullptr, nullptr},  {"yu", nullptr, nullptr},  {"yo", nullptr, nullptr},
    {"ra", nullptr, nullptr},  {"ri", nullptr, nullptr},  {"ru", nullptr, nullptr},
    {"re", nullptr, nullptr},  {"ro", nullptr, nullptr},
    {"wa", nullptr, nullptr},  {"n", nullptr, nullptr},
    {"", nullptr, nullptr},    {"", nullptr, nullptr},    // a mark with no kana to voice
};

bool is_kana(uint32_t code_point)
{
    return code_point >= kFirstKana && code_point <= kLastKana;
}

bool small_y(uint32_t code_point)
{
    return code_point >= 0xFF6C && code_point <= 0xFF6E;
}

// The title's characters: kana spelt as romaji, a small tsu doubling the consonant after it
// (ch as tch), a small ya, yu or yo joining the i-row kana before it (ki ya as kya, shi ya as
// sha); ASCII as it is, forbidden characters and any other as '_'.
std::string spelt(const std::string& title)
{
    std::vector<uint32_t> text;
    for (size_t at = 0; at < title.size();) {
        const Utf8Sequence sequence = utf8_sequence(title, at);
        text.push_back(sequence.code_point);
        at += sequence.length;
    }
    std::string out;
    bool doubled = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = text[i];
        const uint32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (!is_kana(c)) {
            out += c < 0x80 && !forbidden(static_cast<unsigned char>(c)) ? char(c) : '_';
            doubled = false;
            continue;
        }
        if (c == kSmallTsu) {
            doubled = true;
            continue;
        }
        const Kana& kana = kana_table[c - kFirstKana];
        std::string romaji = kana.plain;
        if ((next == kDakuten && kana.voiced) || (next == kHandakuten && kana.half_voiced)) {
            romaji = next == kDakuten ? kana.voiced : kana.half_voiced;
            ++i;
        }
        const uint32_t after = i + 1 < text.size() ? text[i + 1] : 0;
        if (small_y(after) && romaji.size() > 1 && romaji.back() == 'i') {
            romaji.pop_back();
            if (romaji != "sh" && romaji != "ch" && romaji != "j")
                romaji += 'y';
            romaji += kana_table[after - kFirstKana].plain + 1;
            ++i;
        }
        if (doubled && !romaji.empty() && std::strchr("bcdfghjkmprstvwz", romaji[0]))
            out += romaji[0] == 'c' ? 't' : romaji[0];
        doubled = false;
        out += romaji;
    }
    return out;
}

} // namespace

std::string file_name_for_title(const std::string& title, const char* extension)
{
    std::string stem = spelt(title);
    // Leading dots would hide the file on Linux, a leading dash make it read as an option;
    // trailing dots and spaces Windows drops.
    const size_t first = stem.find_first_not_of(" .-");
    stem = first == std::string::npos ? "" : stem.substr(first);
    while (!stem.empty() && trimmed(stem.back()))
        stem.pop_back();
    if (stem.empty())
        stem = "untitled";
    if (reserved_device_name(stem)) {
        const size_t dot = std::min(stem.find('.'), stem.size());
        stem = stem.substr(0, dot) + '_' + stem.substr(dot);
    }
    return stem + extension;
}
