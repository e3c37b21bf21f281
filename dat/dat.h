// Known-good dumps: the DAT files preservation databases publish (Logiqx XML, clrmamepro text),
// read into one table keyed by CRC32, and a ROM matched against it.
#pragma once

#include "database_verdict.h"
#include "rom.h"

#include <cstdint>
#include <string>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The largest DAT file read: a console's whole database is a few MiB, so anything near this is
// not one, and is refused before a byte of it is read.
constexpr uint64_t kDatSizeLimit = uint64_t(256) << 20;

// The longest name, description or other text of a DAT, and the most ROMs one game may list: a
// real game's are far below, and a run's report and memory stay small with these.
constexpr size_t kDatTextLimit = 4096;
constexpr uint32_t kDatRomLimit = 1000;

// One ROM of one game, as a DAT lists it. Its texts are kept by the database it is in.
struct DatEntry {
    std::string_view game;     // the game's name, which the files of a matching dump are named after
    std::string_view status;   // the DAT's word for the dump ("verified", "baddump"), or empty
    uint64_t size;             // 0 when the DAT lists none: then any size may match
    uint32_t crc32;
    uint32_t file;             // index in DatDatabase::files
    bool has_size;
    bool has_sha1;
    bool has_sha256;
    uint8_t sha1[20];
    uint8_t sha256[32];
};

// One DAT file that was read, with its header's name and version (either may be empty).
struct DatFile {
    std::string path;
    std::string name;
    std::string version;
    uint32_t entries;
};

// Where the entries' texts are kept: blocks that never move, filled one after another. A whole
// console's database is tens of thousands of names, each far smaller than a block.
struct DatTexts {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used;             // of the last block
    std::string_view last;   // the game name kept last, kept once for a game's every ROM
};

// The one ROM a database is read for: its size and CRC32.
struct DatWanted {
    uint64_t size;
    uint32_t crc32;
};

struct DatKey {
    uint32_t crc32;
    uint32_t entry;   // index in DatDatabase::entries
};

// Every entry of every DAT read, found by CRC32. A run that knows its ROM before it reads the
// DATs says so in wanted: then only the entries of that size and CRC32, the only ones that can
// answer for it, are kept, and the rest are counted; a console's database is then read without
// filling memory with it.
struct DatDatabase {
    std::vector<DatFile> files;
    std::vector<DatEntry> entries;
    std::vector<DatKey> by_crc32;   // sorted by CRC32, then by entry
    DatTexts texts;
    std::optional<DatWanted> wanted;
    uint64_t entries_read = 0;      // of every file read, kept or not
    std::vector<std::string> folders;   // looked in for DAT files, when none was named
};

// Reads the DAT file at path (UTF-8) into database, whichever of the two forms it is. False with
// one line saying why in *problem (the caller names the file) when it is no DAT, an archive, a
// directory, empty, larger than size_limit, or malformed (with the line where); then database
// is left as it was. Every entry is checked, kept or not.
bool load_dat(const std::string& path, DatDatabase* database, std::string* problem,
              uint64_t size_limit = kDatSizeLimit);

// ---- Matching ----------------------------------------------------------------------------------

// An entry matches on its CRC32 and, where it lists them, its size, SHA-1 and SHA-256. A CRC32 is
// too weak to vouch for a dump: only an entry with a SHA-1 or SHA-256 that agrees does.
enum class DatAnswer {
    known_good,     // CRC32 and every hash and size the entry has agree, a SHA-1 or SHA-256 among them
    hash_differs,   // CRC32 (and size) agree but the entry's SHA-1 or SHA-256 does not: no match
    bad_dump,       // every hash agrees with an entry the DAT marks as a bad dump: no match
    crc32_only,     // an entry with neither SHA-1 nor SHA-256 agrees: it names the game, but proves nothing
    absent,         // no entry has this size and CRC32
};

struct DatMatch {
    DatAnswer answer;
    const DatEntry* entry;   // the entry the answer is about; null when absent
    const char* differs;     // for hash_differs: "SHA-1" or "SHA-256"
};

DatMatch match_dat(const DatDatabase& database, uint64_t size, const RomHashes& hashes);

// What the report's Database line says of a match: the entry's name and its database's name and
// version; that a CRC32 alone agrees; why a near entry is no match; or "not in the database (N
// entries from FILES)".
std::string dat_match_text(const DatDatabase& database, const DatMatch& match);

// What the databases read say of a ROM of size bytes, for the report: the files read, the
// answer's word, the Database line and the entry's name when it is a known-good dump; when no
// database was read, only the folders looked in for one.
DatabaseVerdict database_verdict(const DatDatabase& database, uint64_t size, const RomHashes& hashes);

// ---- Where DAT files are looked for by default -------------------------------------------------

// What the default places depend on, as the program finds it (UTF-8; empty where unset).
struct DatEnvironment {
    bool windows;
    std::string appdata;          // %APPDATA%
    std::string xdg_data_home;    // $XDG_DATA_HOME
    std::string home;             // $HOME
    std::string program_folder;   // the folder the program was started from
};

// This process's environment; the host decides which rules apply. program_path is the program's
// own path (argv[0] where nothing better is known).
DatEnvironment dat_environment(const std::string& program_path);

// The folders searched by default, in order: on Windows %APPDATA%\tavo and the program's folder,
// elsewhere $XDG_DATA_HOME/tavo, or ~/.local/share/tavo when that is unset or not absolute.
std::vector<std::string> dat_folders(const DatEnvironment& environment);

// The *.dat files (any case) directly in each folder, sorted by name within a folder, folders in
// order; a folder that does not exist has none.
std::vector<std::string> dat_files_in(const std::vector<std::string>& folders);

// ---- The DAT files of a run ------------------------------------------------------------------

// Which DAT files a run reads: those named, or else those in the default folders unless none
// are wanted.
struct DatChoice {
    std::vector<std::string> named;
    bool none = false;
    std::string program_path;   // the program's own, whose folder may hold DAT files
};

// What reading a run's DAT files came to: every file read (named, or found), and the files that
// are no DAT, each "FILE: why". A found one is passed over, lest it stop every run; a named one
// stops the reading, and the run.
struct DatsRead {
    std::vector<std::string> files;
    std::vector<std::string> passed_over;
    std::string refused;
};

// Reads the DAT files choice gives into database, keeping only the entries that can answer for
// wanted when it is known. The folders looked in are kept in the database, for the report to say
// where DAT files go when none was read.
DatsRead load_chosen_dats(const DatChoice& choice, std::optional<DatWanted> wanted, DatDatabase* database);
