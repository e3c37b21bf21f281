// What the known-good dumps' databases (DAT files) said of a ROM, as a run's report tells it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A DAT file read for the known-good dumps: its header's name and version, and its entries.
struct DatabaseFile {
    std::string path;
    std::string name;
    std::string version;
    uint32_t entries;
};

// What the known-good dumps' databases (DAT files) said of the ROM. No files: none were read,
// and the report says where DAT files go, when folders were looked in for them.
struct DatabaseVerdict {
    std::vector<DatabaseFile> files;
    std::string text;         // the Database line: the match, why a near entry is none, or "not in"
    std::string answer;       // "known_good", "hash_differs", "bad_dump", "crc32_only" or "absent"
    std::string known_good;   // the entry's name when the ROM is a known-good dump, else empty
    std::vector<std::string> folders = {};   // with no files: the folders looked in for them
};
