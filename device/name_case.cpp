// Names compared as Windows compares them, for the hosts that are not Windows itself (Linux,
// whose disks may be FAT or case-folding, and the virtual host, which behaves like Windows).
//
// Windows compares file names by upper-casing both with its own table (CompareStringOrdinal,
// ignoring case); Unicode's simple case folding gives the same answer for every letter with a
// simple case pair (é and É, the three sigmas, Cyrillic). It joins a few names that Windows (or
// some of its versions) keeps apart: ſ and s, the Kelvin sign and k, the Ohm sign and ω, ẞ and
// ß, the letters beyond the Basic Multilingual Plane. Taking those as one name only refuses a
// pair of names that would have worked; the other way round would write one file over another.
// The Turkish dotless ı and dotted İ fold to nothing else, and Windows' table upper-cases
// neither to I, nor i to İ: neither is one name with I or i there either.
#include "platform.h"

#include "case_fold_table.h"

#include <algorithm>
#include <iterator>

namespace {

// A byte that does not begin a well-formed UTF-8 sequence stands for itself, among codes no
// character has, so that it equals only the same byte.
constexpr uint32_t kStrayByte = 0x110000;

// The next character of text, and how many bytes it took.
uint32_t next_character(const unsigned char* text, int* taken)
{
    const unsigned char lead = text[0];
    int length = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        *taken = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    }
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        code = code << 6 | (text[i] & 0x3F);
    }
    if (length == 0 || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        *taken = 1;
        return kStrayByte + lead;
    }
    *taken = length;
    return code;
}

uint32_t simple_fold(uint32_t code)
{
    const auto run = std::lower_bound(std::begin(case_fold_runs), std::end(case_fold_runs), code,
                                      [](const CaseFoldRun& run, uint32_t c) { return run.last < c; });
    if (run == std::end(case_fold_runs) || code < run->first || (code - run->first) % run->step != 0)
        return code;
    return uint32_t(int32_t(code) + run->delta);
}

} // namespace

bool host_same_name(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *y) {
        int x_taken = 0;
        int y_taken = 0;
        if (simple_fold(next_character(x, &x_taken)) != simple_fold(next_character(y, &y_taken)))
            return false;
        x += x_taken;
        y += y_taken;
    }
    return *x == *y;
}
