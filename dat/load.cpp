// Reading one DAT file: refusing what is no DAT before parsing, telling the two forms apart by
// their first bytes, and adding the entries only once the whole file has been read.
#include "forms.h"
#include "utf8_path.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

struct Unread {
    const char* magic;
    size_t length;
    const char* problem;
};

// What a DAT file may come as that is not read: archives DAT files are often handed out in (the
// user unpacks them, we read only the DAT), and text in an encoding other than UTF-8, told by
// its byte order mark or by a '<' (or "cl") with a zero byte beside it. UTF-32 is tried first:
// its mark starts as UTF-16's does.
constexpr Unread kUnread[] = {
    {"PK\x03\x04", 4, "a zip archive: unpack the .dat inside it first"},
    {"PK\x05\x06", 4, "an empty zip archive: unpack the .dat inside it first"},
    {"\x1F\x8B", 2, "a gzip archive: unpack the .dat inside it first"},
    {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive: unpack the .dat inside it first"},
    {"\xFF\xFE\0\0", 4, "UTF-32 text (little-endian): save it as UTF-8 first"},
    {"\0\0\xFE\xFF", 4, "UTF-32 text (big-endian): save it as UTF-8 first"},
    {"\xFF\xFE", 2, "UTF-16 text (little-endian): save it as UTF-8 first"},
    {"\xFE\xFF", 2, "UTF-16 text (big-endian): save it as UTF-8 first"},
    {"<\0", 2, "UTF-16 text (little-endian): save it as UTF-8 first"},
    {"\0<", 2, "UTF-16 text (big-endian): save it as UTF-8 first"},
};

bool starts_with(std::string_view text, const char* magic, size_t length)
{
    return text.size() >= length && std::memcmp(text.data(), magic, length) == 0;
}

// Opens the file for reading; false with the reason when it is not a regular file of at most
// size_limit bytes.
bool open_dat(const std::string& path, uint64_t size_limit, std::ifstream* file, uint64_t* size,
              std::string* problem)
{
    if (!look_at_file(path, "a directory, not a DAT file: name the .dat file inside it", size, problem))
        return false;
    if (*size > size_limit) {
        *problem = std::to_string(*size) + " bytes, more than the " + std::to_string(size_limit) +
                   " bytes a DAT file may have";
        return false;
    }
    file->open(utf8_path(path), std::ios::binary);
    if (!*file) {
        *problem = "cannot be opened";
        return false;
    }
    return true;
}

// Reads up to length bytes from the start of the file.
std::string read_start(std::ifstream& file, uint64_t length)
{
    std::string text(length, '\0');
    file.clear();
    file.seekg(0);
    file.read(text.data(), std::streamsize(length));
    text.resize(size_t(file.gcount()));
    file.clear();
    file.seekg(0);
    return text;
}

// The line of the file that offset falls on, counted afresh: the XML parser changes the text it
// parses, though never where anything stands.
size_t line_in_file(std::ifstream& file, size_t offset)
{
    size_t line = 1;
    std::string piece;
    file.clear();
    file.seekg(0);
    for (size_t at = 0; at < offset;) {
        piece.resize(std::min<size_t>(offset - at, 1 << 16));
        file.read(piece.data(), std::streamsize(piece.size()));
        const size_t got = size_t(file.gcount());
        if (got == 0)
            break;
        line += size_t(std::count(piece.begin(), piece.begin() + std::ptrdiff_t(got), '\n'));
        at += got;
    }
    return line;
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

bool load_dat(const std::string& path, DatDatabase* database, std::string* problem, uint64_t size_limit)
{
    std::ifstream file;
    uint64_t size = 0;
    if (!open_dat(path, size_limit, &file, &size, problem))
        return false;
    if (size == 0) {
        *problem = "an empty file, not a DAT";
        return false;
    }
    // The form shows in the first bytes, past any white space a DAT starts with.
    const std::string start = read_start(file, std::min<uint64_t>(size, 64 * 1024));
    for (const Unread& unread : kUnread)
        if (starts_with(start, unread.magic, unread.length)) {
            *problem = unread.problem;
            return false;
        }
    const std::string_view text = content(start);
    if (text.empty() && start.size() == size) {
        *problem = "holds only white space, not a DAT";
        return false;
    }

    const uint32_t index = uint32_t(database->files.size());
    DatFile dat{path, "", "", 0};
    const DatMark mark = dat_mark(*database);
    const size_t first = mark.entries;
    // A console's database in a file: room for every entry it could hold, which costs nothing
    // until filled, so that the table is never copied while it grows.
    if (!database->wanted)
        database->entries.reserve(first + size / 64);
    size_t fault = 0;
    bool read = false;
    if (!text.empty() && text[0] == '<') {
        read = read_logiqx(file, index, &dat, database, &fault, problem);
    } else if (looks_like_clrmamepro(text)) {
        read = read_clrmamepro(file, index, &dat, database, &fault, problem);
    } else if (!text.empty() && text[0] == '\0') {
        fault = size_t(text.data() - start.data());
        *problem = "a NUL byte, which no text holds";
    } else {
        *problem = "neither a Logiqx XML DAT nor a clrmamepro DAT";
        return false;
    }
    if (!read) {
        roll_back(database, mark);
        *problem = "line " + std::to_string(line_in_file(file, fault)) + ": " + *problem;
        return false;
    }

    dat.entries = uint32_t(database->entries_read - mark.entries_read);
    database->files.push_back(std::move(dat));
    for (size_t entry = first; entry < database->entries.size(); ++entry)
        database->by_crc32.push_back({database->entries[entry].crc32, uint32_t(entry)});
    std::sort(database->by_crc32.begin(), database->by_crc32.end(), [](const DatKey& a, const DatKey& b) {
        return a.crc32 != b.crc32 ? a.crc32 < b.crc32 : a.entry < b.entry;
    });
    return true;
}
