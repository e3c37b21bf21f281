// Reading one DAT file: refusing what is no DAT before parsing, telling the two forms apart by
// their first bytes, and adding the entries only once the whole file has been read.
#include "forms.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// A path of ours is UTF-8 on every system; std::filesystem reads a plain char string in the
// system's code page on Windows.
std::filesystem::path file_path(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

struct Archive {
    const char* magic;
    size_t length;
    const char* what;
};

// Archives DAT files are often handed out in: the user unpacks them, we read only the DAT.
constexpr Archive kArchives[] = {
    {"PK\x03\x04", 4, "a zip archive"},
    {"PK\x05\x06", 4, "an empty zip archive"},
    {"\x1F\x8B", 2, "a gzip archive"},
    {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive"},
};

bool starts_with(std::string_view text, const char* magic, size_t length)
{
    return text.size() >= length && std::memcmp(text.data(), magic, length) == 0;
}

// Reads the whole file into *text (NUL after its end, for the XML parser); false with the
// reason when it is not a regular file of at most size_limit bytes that can be read whole.
bool read_whole(const std::string& path, uint64_t size_limit, std::unique_ptr<char[]>* text, size_t* length,
                std::string* problem)
{
    const std::filesystem::path where = file_path(path);
    std::error_code error;
    const auto status = std::filesystem::status(where, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        *problem = "no such file";
        return false;
    }
    if (status.type() == std::filesystem::file_type::directory) {
        *problem = "a directory, not a DAT file: name the .dat file inside it";
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        *problem = error ? error.message() : "not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(where, error);
    if (error) {
        *problem = "cannot be read: " + error.message();
        return false;
    }
    if (size > size_limit) {
        *problem = std::to_string(size) + " bytes, more than the " + std::to_string(size_limit) +
                   " bytes a DAT file may have";
        return false;
    }
    std::ifstream file(where, std::ios::binary);
    text->reset(new char[size + 1]);
    // One byte more than its size, to tell a file that grew since.
    file.read(text->get(), std::streamsize(size + 1));
    if (file.bad() || uint64_t(file.gcount()) != size) {
        *problem = "cannot be read whole";
        return false;
    }
    (*text)[size] = '\0';
    *length = size;
    return true;
}

// Where the content starts: past a UTF-8 byte order mark and white space.
std::string_view content(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// A clrmamepro file opens with a word and a parenthesis: its header block, or a game.
bool looks_like_clrmamepro(std::string_view text)
{
    const size_t word = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz_");
    if (word == 0 || word == std::string_view::npos)
        return false;
    const size_t parenthesis = text.find_first_not_of(" \t\r\n", word);
    return parenthesis != std::string_view::npos && text[parenthesis] == '(';
}

} // namespace

size_t line_at(std::string_view text, size_t offset)
{
    offset = std::min(offset, text.size());
    return size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n')) + 1;
}

bool load_dat(const std::string& path, DatDatabase* database, std::string* problem, uint64_t size_limit)
{
    std::unique_ptr<char[]> buffer;
    size_t length = 0;
    if (!read_whole(path, size_limit, &buffer, &length, problem))
        return false;
    const std::string_view text = content(std::string_view(buffer.get(), length));
    if (text.empty()) {
        *problem = length ? "holds only white space, not a DAT" : "an empty file, not a DAT";
        return false;
    }
    for (const Archive& archive : kArchives)
        if (starts_with(std::string_view(buffer.get(), length), archive.magic, archive.length)) {
            *problem = std::string(archive.what) + ": unpack the .dat inside it first";
            return false;
        }

    const uint32_t index = uint32_t(database->files.size());
    DatFile file{path, "", "", 0};
    std::vector<DatEntry> entries;
    size_t fault = 0;
    bool read = false;
    if (text[0] == '<') {
        read = read_logiqx(buffer.get(), length, index, &file, &entries, &fault, problem);
        // The parser changed the text where it stood, though never where anything stands: the
        // line is counted in the file as it was read.
        if (!read && !read_whole(path, size_limit, &buffer, &length, problem)) {
            *problem = "changed while it was read";
            return false;
        }
    } else if (looks_like_clrmamepro(text)) {
        read = read_clrmamepro(std::string_view(buffer.get(), length), index, &file, &entries, &fault, problem);
    } else {
        *problem = "neither a Logiqx XML DAT nor a clrmamepro DAT";
        return false;
    }
    if (!read) {
        *problem = "line " + std::to_string(line_at(std::string_view(buffer.get(), length), fault)) + ": " + *problem;
        return false;
    }

    file.entries = uint32_t(entries.size());
    database->files.push_back(std::move(file));
    database->entries.reserve(database->entries.size() + entries.size());
    for (DatEntry& entry : entries) {
        database->by_crc32.emplace(entry.crc32, uint32_t(database->entries.size()));
        database->entries.push_back(std::move(entry));
    }
    return true;
}
