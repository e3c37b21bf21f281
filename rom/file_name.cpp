// A game's file name from its title, valid and harmless on both Windows and Linux.
#include "rom.h"

#include <algorithm>
#include <cstring>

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
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL")
        return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '0' && name[3] <= '9';
}

} // namespace

std::string file_name_for_title(const std::string& title, const char* extension)
{
    std::string stem;
    for (size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c >= 0x80) {
            // One '_' for each UTF-8 sequence: its continuation bytes add nothing.
            if (c >= 0xC0)
                stem += '_';
            continue;
        }
        stem += forbidden(c) ? '_' : char(c);
    }
    // Leading dots would hide the file on Linux; trailing dots and spaces Windows drops.
    const size_t first = stem.find_first_not_of(" .");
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
