// What sfc-rom says of game files it checked: one in full, several a line each and a summary.
#include "rom.h"
#include "report.h"
#include "words.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Each one-line report fits in this many columns; after the kind column, 63 of them are left for
// the path and its detail.
constexpr size_t kWidth = 79;
constexpr size_t kKindColumn = 16;   // the name starts here, after the longest kind and a space

// Unreadable breaks to the return after the switch, so that return also covers any value the
// switch does not name.
const char* kind_word(GameKind kind)
{
    switch (kind) {
    case GameKind::KnownGood:
        return "known-good";
    case GameKind::BadDump:
        return "bad dump";
    case GameKind::NotInDat:
        return "not in the DAT";
    case GameKind::ChecksumWrong:
        return "checksum wrong";
    case GameKind::Unreadable:
        break;
    }
    return "unreadable";
}

// These keys name each game's "kind" in games_json and also key its summary object, so one game's
// kind and the summary's counts use the same words.
const char* kind_key(GameKind kind)
{
    switch (kind) {
    case GameKind::KnownGood:
        return "known_good";
    case GameKind::BadDump:
        return "bad_dump";
    case GameKind::NotInDat:
        return "not_in_dat";
    case GameKind::ChecksumWrong:
        return "checksum_wrong";
    case GameKind::Unreadable:
        break;
    }
    return "unreadable";
}

// The columns text takes: one for each character (UTF-8 sequence), as a console shows a name.
size_t columns(const std::string& text)
{
    // Counts UTF-8 sequences, not bytes: a two-byte "é" counts as one column, as it shows on a
    // console.
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at += utf8_sequence(text, at).length)
        ++count;
    return count;
}

// text in at most room columns: its start replaced by "..." when it is longer, or its end when
// keep_end is not set.
std::string cut_to(const std::string& text, size_t room, bool keep_end)
{
    // Example: 10 columns into room 6 keeps 3. With keep_end, the first 7 are skipped and the last
    // 3 follow "...". Without it, the first 3 are followed by "...". When room is 3 or less, only
    // "..." is left.
    const size_t length = columns(text);
    if (length <= room)
        return text;
    const size_t kept = room > 3 ? room - 3 : 0;
    // The first character kept: all of them when the end goes, else those past the cut.
    const size_t skipped = keep_end ? length - kept : 0;
    std::string out;
    size_t index = 0;
    // Steps one whole sequence at a time, so a multibyte character is kept or dropped whole and
    // never split.
    for (size_t at = 0; at < text.size(); ++index) {
        const size_t step = utf8_sequence(text, at).length;
        if (index >= skipped && index < skipped + kept)
            out.append(text, at, step);
        at += step;
    }
    return keep_end ? "..." + out : out + "...";
}

// A few words on a game after its name in its line.
std::string line_detail(const GameReport& game)
{
    // The new name is in the file's own folder: the name alone says it.
    if (!game.renamed.empty())
        return "renamed to " + game.renamed.substr(game.renamed.find_last_of("/\\") + 1);
    // The order matters: a rename comes first, then the reason a rename was left undone, and only
    // then a word on the game's kind.
    if (!game.left.empty())
        return game.left;
    switch (game_kind(game)) {
    case GameKind::Unreadable:
        return game_problem(game);
    case GameKind::BadDump:
        // game_kind makes a BadDump only from "bad_dump" or "hash_differs", so the second phrase
        // is the "hash_differs" case.
        return game.database.answer == "bad_dump" ? "the DAT lists it as a bad dump"
                                                  : "its CRC32 is an entry's, another hash is not";
    case GameKind::NotInDat:
        return "checksum fits";
    case GameKind::KnownGood:
    case GameKind::ChecksumWrong:
        break;
    }
    // Only KnownGood and ChecksumWrong reach this line; their kind word says enough, so the only
    // thing added is a dropped copier's header.
    return game.copier_header ? "copier's header dropped" : "";
}

// How many games of each kind, by GameKind.
std::array<size_t, 5> kind_counts(const std::vector<GameReport>& games)
{
    // Indexing by size_t(game_kind(...)) needs every GameKind value to be below 5, the array's
    // size.
    std::array<size_t, 5> count{};
    for (const GameReport& game : games)
        ++count[size_t(game_kind(game))];
    return count;
}

} // namespace

std::string game_problem(const GameReport& game)
{
    // An empty problem comes from game_kind's other unreadable case, a map below 0, where no
    // memory map found a header.
    return game.problem.empty() ? "no header where a memory map puts one: no game" : game.problem;
}

GameKind game_kind(const GameReport& game)
{
    // Unreadable is tested first, so callers that index memory_maps by judgement.map only do so
    // for games with a map of 0 or more. After that, a known-good match outranks the DAT's answer,
    // and the checksum decides only when the DAT said nothing.
    if (!game.problem.empty() || game.judgement.map < 0)
        return GameKind::Unreadable;
    if (!game.database.known_good.empty())
        return GameKind::KnownGood;
    if (game.database.answer == "bad_dump" || game.database.answer == "hash_differs")
        return GameKind::BadDump;
    return game.judgement.checksum_fits ? GameKind::NotInDat : GameKind::ChecksumWrong;
}

std::string game_line(const GameReport& game)
{
    std::string line = kind_word(game_kind(game));
    // resize pads the kind word with spaces to column 16, and would cut any longer word.
    line.resize(kKindColumn, ' ');
    // The file's own name is kept whole (up to kNameKept columns), its folders only where the
    // detail leaves room; the detail takes the rest.
    constexpr size_t kNameKept = 40;
    const size_t room = kWidth - kKindColumn;
    const size_t slash = game.path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? game.path : game.path.substr(slash + 1);
    // Example: path "roms/Example.sfc" (16 columns) with name "Example.sfc" (11) needs min(16, 14)
    // = 14. That is the name with a "..." before it, so the detail gets 63 - 2 - 14 = 47 columns.
    // Since name_need is at most 40, that subtraction stays positive.
    const size_t name_need = std::min(columns(game.path), std::min(columns(name) + 3, kNameKept));
    const std::string said = cut_to(line_detail(game), room - 2 - name_need, false);
    // The path then takes every column the cut detail left, so a short detail lets more of its
    // folders show.
    const size_t name_room = room - (said.empty() ? 0 : columns(said) + 2);
    line += cut_to(game.path, name_room, true);
    if (!said.empty())
        line += ": " + said;
    return line + "\n";
}

std::string game_text(const GameReport& game)
{
    std::string out = "File       " + game.path + "\n";
    const GameKind kind = game_kind(game);
    // Returns before memory_maps is indexed, because an unreadable game can have a map below 0.
    if (kind == GameKind::Unreadable)
        return out + "Verdict    unreadable: " + game_problem(game) + "\n";
    if (game.copier_header)
        out += "           a copier's header of 512 bytes dropped\n";
    const GameJudgement& judged = game.judgement;
    const RomHeader& header = judged.header;
    const MemoryMap& map = memory_maps[judged.map];
    const uint32_t stated = header_rom_size(header);
    out += "Title      " + title_text(header) + "\n";
    out += std::string("Map        ") + map.name + (map_byte_fast(header.map_byte) ? ", fast ROM" : "") + "\n";
    out += "           the header is where " + std::string(map.name) + " puts it, at " +
           hex_number(map.header_offset, 4) + " of the game\n";
    // The stated size comes from the header; the file's size is shown both as a size and in bytes,
    // so the two can be compared.
    out += "ROM size   header " + (stated ? size_text(stated) : std::string("unknown")) + ", file " +
           size_text(game.size) + " (" + std::to_string(game.size) + " bytes)\n";
    out += "Save RAM   " + (judged.save_ram_size ? size_text(judged.save_ram_size) + ", battery-backed" : "none") + "\n";
    out += std::string("Region     ") + region_name(header.region) + " (" + hex_number(header.region, 2) + ")\n";
    out += "Version    1." + std::to_string(header.version) + "\n";
    out += "Checksum   stated " + hex_number(header.checksum, 4) +
           (judged.judgement.checksum_pair ? "" : " (its complement does not pair with it)") + ", computed " +
           hex_number(judged.checksum, 4) + ": " + (judged.checksum_fits ? "verified" : "MISMATCH") + "\n";
    if (!game.database.files.empty())
        out += database_lines(game.database);
    // Eight lowercase hex digits and the terminator fit easily in 16 bytes.
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", game.hashes.crc32);
    out += std::string("CRC32      ") + crc + "\n";
    out += "SHA-1      " + hex_text(game.hashes.sha1, sizeof game.hashes.sha1) + "\n";
    out += "SHA-256    " + hex_text(game.hashes.sha256, sizeof game.hashes.sha256) + "\n";
    out += std::string("Verdict    ") + kind_word(kind) + "\n";
    if (!game.renamed.empty())
        out += "Renamed    " + game.renamed + "\n";
    if (!game.left.empty())
        out += "Rename     " + game.left + "\n";
    return out;
}

std::string games_summary(const std::vector<GameReport>& games, bool dats_read)
{
    const std::array<size_t, 5> count = kind_counts(games);
    // Without a DAT no game can have a known_good name, so the summary says why none is counted as
    // known-good.
    std::string out = "Summary    " + std::to_string(games.size()) + (games.size() == 1 ? " game file" : " game files") +
                      (dats_read ? "" : "; no DAT file read, so none is known-good") + "\n";
    out += "           " + std::to_string(count[size_t(GameKind::KnownGood)]) + " known-good, " +
           std::to_string(count[size_t(GameKind::BadDump)]) + " bad dump, " +
           std::to_string(count[size_t(GameKind::NotInDat)]) + " not in the DAT\n";
    out += "           " + std::to_string(count[size_t(GameKind::ChecksumWrong)]) + " checksum wrong, " +
           std::to_string(count[size_t(GameKind::Unreadable)]) + " unreadable\n";
    return out;
}

std::string games_json(const std::vector<GameReport>& games, int status)
{
    const std::array<size_t, 5> count = kind_counts(games);
    std::string list;
    for (const GameReport& game : games) {
        const GameKind kind = game_kind(game);
        // Each game is one JSON object built as text; json_string quotes every string value.
        std::string json = "{\"file\":" + json_string(game.path) + ",\"kind\":" + json_string(kind_key(kind));
        if (kind == GameKind::Unreadable) {
            json += ",\"problem\":" + json_string(game_problem(game));
        } else {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08x", game.hashes.crc32);
            json += ",\"title\":" + json_string(title_text(game.judgement.header));
            json += ",\"map\":" + json_string(memory_maps[game.judgement.map].name);
            json += ",\"copier_header\":" + std::string(game.copier_header ? "true" : "false");
            // This is the file's own size, not the header's stated size.
            json += ",\"rom_size\":" + std::to_string(game.size);
            json += ",\"checksum_stated\":" + std::to_string(game.judgement.header.checksum);
            json += ",\"checksum_computed\":" + std::to_string(game.judgement.checksum);
            json += ",\"checksum_verified\":" + std::string(game.judgement.checksum_fits ? "true" : "false");
            // null when no DAT entry was matched; otherwise the DAT's answer as a string.
            json += ",\"database\":" + (game.database.files.empty() ? "null" : json_string(game.database.answer));
            json += ",\"known_good\":" + (game.database.known_good.empty() ? "null" : json_string(game.database.known_good));
            json += ",\"crc32\":" + json_string(crc);
            json += ",\"sha1\":" + json_string(hex_text(game.hashes.sha1, sizeof game.hashes.sha1));
            json += ",\"sha256\":" + json_string(hex_text(game.hashes.sha256, sizeof game.hashes.sha256));
        }
        // "renamed" is in every object, null when no rename happened, while "not_renamed" appears
        // only when a reason was left.
        json += ",\"renamed\":" + (game.renamed.empty() ? "null" : json_string(game.renamed));
        if (!game.left.empty())
            json += ",\"not_renamed\":" + json_string(game.left);
        // A comma goes in front of every object but the first, and each object's closing brace is
        // added here.
        list += (list.empty() ? "" : ",") + json + "}";
    }
    std::string summary;
    // The summary always lists all five kinds in this fixed order, zeros included.
    for (GameKind kind : {GameKind::KnownGood, GameKind::BadDump, GameKind::NotInDat, GameKind::ChecksumWrong,
                          GameKind::Unreadable})
        summary += std::string(summary.empty() ? "" : ",") + "\"" + kind_key(kind) + "\":" +
                   std::to_string(count[size_t(kind)]);
    // status is the caller's value and is written unchanged at the top of the object.
    return "{\"status\":" + std::to_string(status) + ",\"games\":[" + list + "],\"summary\":{" + summary + "}}\n";
}
