// Reading UTF-8 one sequence at a time, by the table of well-formed byte sequences, so that text
// from outside (a file name, a title) can be passed on as valid UTF-8 or read for its characters.
#include "report.h"

namespace {

bool within(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

} // namespace

Utf8Sequence utf8_sequence(const std::string& text, size_t at)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {1, true, lead};
    // The lead byte fixes the length and the range of the second byte; later ones are 80-BF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (within(lead, 0xC2, 0xDF))
        length = 2;
    else if (within(lead, 0xE0, 0xEF))
        length = 3;
    else if (within(lead, 0xF0, 0xF4))
        length = 4;
    else
        return {1, false, 0xFFFD};   // a continuation byte alone, C0, C1 or F5-FF
    if (lead == 0xE0)
        low = 0xA0;   // shorter forms are overlong
    else if (lead == 0xED)
        high = 0x9F;   // ED A0-BF would be surrogates
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;   // beyond U+10FFFF
    uint32_t code_point = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        // What fits so far is one maximal subpart: it stands for a single U+FFFD.
        if (at + k >= text.size() || !within(byte(k), k == 1 ? low : 0x80, k == 1 ? high : 0xBF))
            return {k, false, 0xFFFD};
        code_point = code_point << 6 | (byte(k) & 0x3F);
    }
    return {length, true, code_point};
}
