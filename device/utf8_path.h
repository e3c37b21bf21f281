// Paths of ours are UTF-8 on every system (the Windows programs' manifest makes it their code page),
// where std::filesystem would take a plain char string byte by byte on Windows; and back. With
// them, what the folders that open a user's files through std::filesystem look at first.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

// Whether text is well-formed UTF-8, which std::filesystem requires of it (it throws on any other):
// the lead byte sets the length and the range of the second byte (no overlong forms, surrogates or
// code points past U+10FFFF); later bytes are 80-BF.
inline bool converts_as_utf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at++]);
        if (lead < 0x80)
            continue;
        const size_t more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                          : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
        if (more == 0 || text.size() - at < more)
            return false;
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        for (size_t k = 0; k < more; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[at++]);
            if (next < (k == 0 ? low : 0x80) || next > (k == 0 ? high : 0xBF))
                return false;
        }
    }
    return true;
}

// A name that is not UTF-8 (from an older Windows, whose manifest-less code page it is in) is taken
// byte by byte, as std::filesystem would.
inline std::filesystem::path utf8_path(const std::string& path)
{
    if (!converts_as_utf8(path))
        return std::filesystem::path(path);
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether path (UTF-8) names a regular file, a link followed, and its size: the check of a file of
// the user's that is then opened through the standard library (output.h's look_at_input is that of
// files read through the platform). When it does not, *problem says why, to follow "PATH: ": "no
// such file", directory_words, or the system's reason.
inline bool look_at_file(const std::string& path, const char* directory_words, uint64_t* size, std::string* problem)
{
    const std::filesystem::path where = utf8_path(path);
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(where, error).type();
    if (type == std::filesystem::file_type::not_found)
        *problem = "no such file";
    else if (type == std::filesystem::file_type::directory)
        *problem = directory_words;
    else if (type != std::filesystem::file_type::regular)
        *problem = error ? error.message() : "not a regular file";
    else if (*size = std::filesystem::file_size(where, error); error)
        *problem = "cannot be read: " + error.message();
    else
        return true;
    return false;
}

// The files directly in folder (UTF-8) whose names end in one of suffixes (".dat"; any case) after
// at least one other character, sorted by name; none where the folder does not exist or cannot be
// listed. Links to files count as files.
inline std::vector<std::string> files_in_folder(const std::string& folder, std::initializer_list<const char*> suffixes)
{
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(utf8_path(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = utf8_text(entry->path().filename());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const bool named = std::any_of(suffixes.begin(), suffixes.end(), [&name](const char* suffix) {
            return name.size() > std::char_traits<char>::length(suffix) && name.ends_with(suffix);
        });
        std::error_code unused;
        if (named && entry->is_regular_file(unused))
            files.push_back(utf8_text(entry->path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}
