// Paths of ours are UTF-8 on every system (the Windows programs' manifest makes it their code page),
// where std::filesystem would take a plain char string byte by byte on Windows; and back.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path utf8_path(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
