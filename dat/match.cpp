// A ROM matched against the database: size and CRC32 find the candidates, every hash the entry
// has must agree, and what the report says of the answer.
#include "dat.h"

#include <algorithm>
#include <cstring>

namespace {

// The ranking of answers about one ROM, best first, for when several entries share its CRC32.
int rank(DatAnswer answer)
{
    // Lower is better; absent ranks last, so any entry that passes the size check replaces an
    // absent result, even one whose hash differs.
    switch (answer) {
    case DatAnswer::known_good: return 0;
    case DatAnswer::bad_dump: return 1;
    case DatAnswer::crc32_only: return 2;
    case DatAnswer::hash_differs: return 3;
    case DatAnswer::absent: break;
    }
    return 4;
}

std::string file_name(const std::string& path)
{
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so "x.dat" stays
    // "x.dat", while "a/b.dat" gives "b.dat".
    return path.substr(path.find_last_of("/\\") + 1);
}

// "Nintendo - Super Nintendo Entertainment System 20240101", or the file's name where the DAT
// does not name itself.
std::string database_name(const DatFile& file)
{
    const std::string name = file.name.empty() ? file_name(file.path) : file.name;
    return file.version.empty() ? name : name + " " + file.version;
}

std::string absent_text(const DatDatabase& database)
{
    if (database.files.empty())
        return "not in the database (no DAT file read)";
    std::string files;
    for (const DatFile& file : database.files)
        files += (files.empty() ? "" : ", ") + file_name(file.path);
    // The count covers the entries read from all of the files together, not from each file.
    const uint64_t count = database.entries_read;
    return "not in the database (" + std::to_string(count) + (count == 1 ? " entry" : " entries") + " from " +
           files + ")";
}

} // namespace

DatMatch match_dat(const DatDatabase& database, uint64_t size, const RomHashes& hashes)
{
    // This stays the result when no candidate passes, and its null entry is what makes
    // dat_match_text report absence.
    DatMatch best{DatAnswer::absent, nullptr, nullptr};
    // by_crc32 must be sorted by crc32 for equal_range to work; the comparator ignores the entry
    // index, so the 0 in the key does not matter.
    const auto [first, last] = std::equal_range(
        database.by_crc32.begin(), database.by_crc32.end(), DatKey{hashes.crc32, 0},
        [](const DatKey& a, const DatKey& b) { return a.crc32 < b.crc32; });
    // In the order the entries were read, so that of equal answers the file given first answers.
    for (auto at = first; at != last; ++at) {
        const DatEntry& entry = database.entries[at->entry];
        // An entry with no recorded size is not rejected here; only its hashes decide it.
        if (entry.has_size && entry.size != size)
            continue;
        DatMatch match{DatAnswer::known_good, &entry, nullptr};
        // SHA-1 is checked before SHA-256, so differs names the first hash that disagrees; a
        // bad-dump status counts only once both hashes agree.
        if (entry.has_sha1 && std::memcmp(entry.sha1, hashes.sha1, sizeof entry.sha1) != 0)
            match = {DatAnswer::hash_differs, &entry, "SHA-1"};
        else if (entry.has_sha256 && std::memcmp(entry.sha256, hashes.sha256, sizeof entry.sha256) != 0)
            match = {DatAnswer::hash_differs, &entry, "SHA-256"};
        else if (entry.status == "baddump")
            match.answer = DatAnswer::bad_dump;
        else if (!entry.has_sha1 && !entry.has_sha256)
            match.answer = DatAnswer::crc32_only;
        // The strict less-than keeps the earlier entry when two answers rank the same.
        if (rank(match.answer) < rank(best.answer))
            best = match;
    }
    return best;
}

std::string dat_match_text(const DatDatabase& database, const DatMatch& match)
{
    // A null entry can only come from an absent answer, so the absent text is the whole report.
    if (!match.entry)
        return absent_text(database);
    const DatEntry& entry = *match.entry;
    // entry.file is an index into database.files.
    const std::string in = database_name(database.files[entry.file]);
    switch (match.answer) {
    case DatAnswer::known_good:
        return std::string(entry.game) + ", in " + in;
    case DatAnswer::bad_dump:
        return std::string(entry.game) + ", which " + in + " lists as a bad dump, not a known-good one";
    case DatAnswer::crc32_only:
        return "CRC32 matches " + std::string(entry.game) + " in " + in +
               "; the DAT lists no size or SHA-1: not proof on its own";
    case DatAnswer::hash_differs:
        // A differing hash means this ROM is not that entry, so the text starts as absent and then
        // names the near match.
        return absent_text(database) + ": " + std::string(entry.game) + " in " + in + " has this " +
               (entry.has_size ? "size and CRC32" : "CRC32") + ", but another " + match.differs;
    case DatAnswer::absent:
        break;
    }
    return absent_text(database);
}

DatabaseVerdict database_verdict(const DatDatabase& database, uint64_t size, const RomHashes& hashes)
{
    DatabaseVerdict verdict;
    // With no DAT read, the verdict carries only the folders searched and leaves answer and text
    // at their defaults.
    if (database.files.empty()) {
        verdict.folders = database.folders;
        return verdict;
    }
    for (const DatFile& file : database.files)
        verdict.files.push_back({file.path, file.name, file.version, file.entries});
    const DatMatch match = match_dat(database, size, hashes);
    // The array is indexed by the enum's numeric value, so the names must keep DatAnswer's
    // declaration order.
    static const char* const answers[] = {"known_good", "hash_differs", "bad_dump", "crc32_only", "absent"};
    verdict.answer = answers[int(match.answer)];
    verdict.text = dat_match_text(database, match);
    if (match.answer == DatAnswer::known_good)
        verdict.known_good = std::string(match.entry->game);
    return verdict;
}
