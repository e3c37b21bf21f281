// sfc-rom's report on a dump, or a read straight from the reader, that it wrote out, as text for a
// person and as one JSON object for a program, the JSON object of a run that wrote nothing, and
// the words the picture's header line shares with it.
#include "report.h"
#include "rom.h"
#include "dat.h"
#include "direct.h"
#include "words.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Appends printf-formatted text; the report's lines are short, so one line fits the buffer.
[[gnu::format(printf, 2, 3)]] void append(std::string& out, const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    out += line;
}

std::string version_text(uint8_t version)
{
    return "1." + std::to_string(version);
}

std::string range_text(const BusRange& range)
{
    const std::string first = bus_address_text(range.address);
    return range.length == 1 ? first : first + "-" + bus_address_text(range.address + range.length - 1);
}

// A contact as the user finds it on the cartridge's edge: D3 (pin 22).
std::string line_name(const ConnectorLine& line)
{
    char name[8];
    std::snprintf(name, sizeof name, "%c%u", line.kind, unsigned(line.line));
    return name;
}

std::string line_text(const ConnectorLine& line)
{
    return line_name(line) + " (pin " + std::to_string(line.pin) + ")";
}

// The first kListed of items in words, joined by commas, and how many more of total there are: a
// flaky reader can leave hundreds, which the JSON object lists up to kMostListed.
constexpr size_t kListed = 16;

template <typename Item, typename Text>
std::string listed(const std::vector<Item>& items, size_t total, Text text)
{
    std::string out;
    for (size_t i = 0; i < items.size() && i < kListed; ++i) {
        out += i ? ", " : "";
        out += text(items[i]);
    }
    if (total > kListed)
        out += " and " + std::to_string(total - kListed) + " more";
    return out;
}

template <typename Item, typename Text>
std::string listed(const std::vector<Item>& items, Text text)
{
    return listed(items, items.size(), text);
}

template <typename Item, typename Json>
std::string json_list(const std::vector<Item>& items, Json json)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += i ? "," : "";
        out += json(items[i]);
    }
    return out + "]";
}

std::string line_json(const ConnectorLine& line)
{
    return "{\"line\":" + json_string(line_name(line)) + ",\"pin\":" + std::to_string(line.pin) + "}";
}

std::string stuck_json(const std::vector<StuckLine>& lines)
{
    return json_list(lines, [](const StuckLine& stuck) {
        return "{\"line\":" + json_string(line_name(stuck.line)) + ",\"pin\":" + std::to_string(stuck.line.pin) +
               ",\"level\":" + std::to_string(stuck.level) + "}";
    });
}

// The checksum's verdict on dumps compared: what their votes left open, or what settled them.
std::string dumps_verdict_text(const DumpAnalysis& analysis, const ReadCheck& check)
{
    const bool fits = analysis.verdict == DumpVerdict::Verified;
    if (check.unsettled_bytes)
        return std::string(fits ? "fits, but " : "MISMATCH; ") + "the dumps differ in " +
               std::to_string(check.unsettled_bytes) + " bytes that no value settles";
    if (!fits)
        return check.unsteady_bytes ? "the dumps' votes settle every byte; the cartridge's own checksum does not match it"
                                    : "the dumps agree; the cartridge's own checksum does not match it";
    return check.unsteady_bytes ? "verified after voting " + std::to_string(check.unsteady_bytes) + " bytes the dumps differ in"
                                : "verified";
}

// A count of reads in words: "two", "three"... (there are at most seven).
std::string count_text(int count)
{
    static const char* const words[] = {"one", "two", "three", "four", "five", "six", "seven"};
    return count >= 1 && count <= 7 ? words[count - 1] : std::to_string(count);
}

bool unsettled(const ReadCheck* check)
{
    return check && check->unsettled_bytes;
}

// What a verified result rests on, strongest first: the known-good dump a database names (proof
// whether or not the cartridge's own checksum fits), reads of every byte that agree (after
// mending) and a checksum that fits, or a checksum that fits one read. Empty when not verified.
std::string evidence_text(const DumpAnalysis& analysis, const ReadCheck* check, const DatabaseVerdict& database)
{
    if (!database.known_good.empty())
        return "verified: the known-good dump " + database.known_good +
               (analysis.verdict == DumpVerdict::Verified
                    ? ", and the checksum fits"
                    : "; its own checksum does not fit, as some games ship");
    if (analysis.verdict != DumpVerdict::Verified || unsettled(check))
        return "";
    const int reads = check ? check->reads : 1;
    if (reads < 2)
        return "checksum fits; a single read, not compared";
    if (check->dumps)
        return count_text(reads) + " dumps compared, every byte settled, and the checksum fits";
    return count_text(reads) + " reads of every byte agree and the checksum fits";
}

// What a read straight from the reader showed: how much it took, and the contacts to clean.
void append_read_check(std::string& out, const ReadCheck& check)
{
    if (check.dumps) {
        append(out, "Dumps      %u dumps compared byte by byte%s\n", check.dumps,
               check.unsteady_bytes ? "" : ": they agree in every byte");
    } else {
        const double seconds = check.milliseconds / 1000.0;
        append(out, "Read       %.2f MiB served by the reader in %.2f s", check.bytes_served / double(MiB), seconds);
        if (check.milliseconds)
            append(out, " (%.0f KiB/s)", check.bytes_served / seconds / KiB);
        if (check.reads >= 2)
            append(out, ", every byte of the ROM read %s and compared",
                   check.reads == 2 ? "twice" : (count_text(check.reads) + " times").c_str());
        append(out, "\n");
    }
    if (check.unsteady_bytes == 0)
        return;
    append(out, "Unsteady   %u bytes %s in %s\n", check.unsteady_bytes,
           check.dumps ? "differ between the dumps" : "read differently",
           listed(check.unsteady_ranges, check.unsteady_range_count, range_text).c_str());
    append(out, "           data lines flipped: %s\n",
           check.flipped_lines.size() == 8 ? "all eight data lines" : listed(check.flipped_lines, line_text).c_str());
    if (!check.address_lines_wrong.empty()) {
        const bool one = check.address_lines_wrong.size() == 1;
        append(out, "           address line%s %s send%s reads astray: odd reads hold the byte at the address "
                    "with it flipped\n",
               one ? "" : "s", listed(check.address_lines_wrong, line_text).c_str(), one ? "s" : "");
    }
    if (check.address_lines_wrong.empty() && check.address_lines_high.empty() && check.address_lines_low.empty())
        append(out, "           no address line stands out\n");
    if (!check.address_lines_high.empty() || !check.address_lines_low.empty()) {
        append(out, "           address lines the addresses share:");
        if (!check.address_lines_high.empty())
            append(out, " high %s", listed(check.address_lines_high, line_text).c_str());
        if (!check.address_lines_low.empty())
            append(out, "%s low %s", check.address_lines_high.empty() ? "" : ";",
                   listed(check.address_lines_low, line_text).c_str());
        append(out, "\n");
    }
    append(out, "           clean those contacts on the cartridge and in the reader\n");
    if (check.unsettled_bytes == 0)
        return;
    if (check.dumps) {
        append(out, "Unsettled  %u bytes no value settles in the %u dumps: %s\n",
               check.unsettled_bytes, check.dumps, listed(check.unsettled, check.unsettled_bytes, bus_address_text).c_str());
        // The most dumps a run takes cannot be outvoted by one more: then only clean contacts help.
        append(out, "           The files hold each one's most frequent value (the earlier dump's on a tie);\n"
                    "           %s.\n",
               check.dumps == 2                     ? "dump again: a third dump settles them"
               : check.dumps < uint32_t(kMostDumps) ? "dump again, and give that dump with these to settle them"
                                                    : "clean the contacts and dump the cartridge afresh");
        return;
    }
    append(out, "Unsettled  %u bytes found no value three reads ahead in %d reads: %s\n", check.unsettled_bytes,
           kMostReads, listed(check.unsettled, check.unsettled_bytes, bus_address_text).c_str());
    append(out, "           The files hold each one's most frequent value; clean the contacts and\n"
                "           try again.\n");
}

// The Database line (names may be longer than append's line), and the DAT files it rests on.
void append_database(std::string& out, const DatabaseVerdict& database)
{
    out += "Database   " + database.text + "\n";
    out += "           read " + listed(database.files, [](const DatabaseFile& file) {
               return file.path + " (" + std::to_string(file.entries) + (file.entries == 1 ? " entry)" : " entries)");
           }) + "\n";
}

// With no DAT file read: where they go, when the run looked for them there.
void append_no_database(std::string& out, const DatabaseVerdict& database)
{
    if (database.folders.empty())
        return;
    std::string folders;
    for (size_t i = 0; i < database.folders.size(); ++i)
        folders += (i == 0 ? "" : i + 1 == database.folders.size() ? " or " : ", ") + database.folders[i];
    out += "Database   none read; DAT files (*.dat) go in " + folders + "\n";
}

std::string database_json(const DatabaseVerdict& database)
{
    std::string json = "{\"answer\":" + json_string(database.answer);
    json += ",\"text\":" + json_string(database.text);
    json += ",\"known_good\":" + (database.known_good.empty() ? "null" : json_string(database.known_good));
    json += ",\"files\":" + json_list(database.files, [](const DatabaseFile& file) {
                return "{\"path\":" + json_string(file.path) + ",\"name\":" + json_string(file.name) +
                       ",\"version\":" + json_string(file.version) +
                       ",\"entries\":" + std::to_string(file.entries) + "}";
            });
    return json + "}";
}

std::string read_check_json(const DumpAnalysis& analysis, const ReadCheck& check)
{
    const auto range_json = [](const BusRange& range) { return json_string(range_text(range)); };
    const auto address_json = [](uint32_t address) { return json_string(bus_address_text(address)); };
    std::string json = "{\"verdict\":" + json_string(verdict_text(analysis, &check));
    json += ",\"bytes_served\":" + std::to_string(check.bytes_served);
    json += ",\"milliseconds\":" + std::to_string(check.milliseconds);
    json += ",\"rom_reads\":" + std::to_string(check.reads);
    json += ",\"unsteady_bytes\":" + std::to_string(check.unsteady_bytes);
    json += ",\"unsteady_range_count\":" + std::to_string(check.unsteady_range_count);
    json += ",\"unsteady_ranges\":" + json_list(check.unsteady_ranges, range_json);
    json += ",\"flipped_data_lines\":" + json_list(check.flipped_lines, line_json);
    json += ",\"address_lines_wrong_address\":" + json_list(check.address_lines_wrong, line_json);
    json += ",\"address_lines_high\":" + json_list(check.address_lines_high, line_json);
    json += ",\"address_lines_low\":" + json_list(check.address_lines_low, line_json);
    json += ",\"unsettled_bytes\":" + std::to_string(check.unsettled_bytes);
    json += ",\"unsettled\":" + json_list(check.unsettled, address_json);
    if (check.dumps)
        json += ",\"dumps\":" + std::to_string(check.dumps);
    return json + "}";
}

} // namespace

std::string size_text(uint32_t bytes)
{
    char text[32];
    if (bytes >= MiB && bytes % (MiB / 4) == 0)
        std::snprintf(text, sizeof text, "%g MiB", bytes / double(MiB));
    else if (bytes % KiB == 0)
        std::snprintf(text, sizeof text, "%u KiB", bytes / KiB);
    else
        std::snprintf(text, sizeof text, "%u bytes", bytes);
    return text;
}

std::string map_name_and_speed(const DumpAnalysis& analysis)
{
    return std::string(memory_maps[analysis.map].name) +
           (map_byte_fast(analysis.header.map_byte) ? ", fast ROM" : "");
}

std::string board_text(const DumpAnalysis& analysis)
{
    const MemoryMap& map = memory_maps[analysis.map];
    const MapEvidence& taken = analysis.evidence[analysis.map];
    const std::string family = map.name;
    if (analysis.size_forced)
        return family + "; the size taken from --size";
    uint32_t run;
    const uint32_t last = rom_bus_address(map, taken.answered ? taken.answered - 1 : 0, &run);
    const std::string reach = "ROM only up to " + (last == kBusSize ? std::string("?") : bus_address_text(last)) +
                              " (" + size_text(taken.answered) + " of the " + size_text(map.rom_limit) +
                              " the map reaches)";
    switch (taken.ended_by) {
    case RomEnd::OpenBus:
        return family + ", partly decoded: " + reach + "; beyond, nothing answers (the open bus)";
    case RomEnd::Blank:
        return family + ", " + reach + "; beyond, one value in each sector (erased flash beyond " +
               size_text(taken.answered) + ", an undecoded range pulled high or low, or chip registers)";
    case RomEnd::Mirror:
        return family + ": the ROM repeats beyond " + size_text(analysis.rom_size) +
               ", as a board shows a smaller chip again";
    case RomEnd::Limit:
        break;
    }
    return family + ": the ROM fills the banks the map reaches";
}

std::string verdict_text(const DumpAnalysis& analysis, const ReadCheck* check)
{
    if (check && check->dumps)
        return dumps_verdict_text(analysis, *check);
    if (analysis.verdict == DumpVerdict::SizeInDoubt)
        return "fits two sizes: not verified";
    if (analysis.verdict != DumpVerdict::Verified)
        return check && !unsettled(check) ? "the reads agree; the cartridge's own checksum does not match it"
                                          : "MISMATCH";
    if (unsettled(check))
        return "fits the most frequent values, but " + std::to_string(check->unsettled_bytes) +
               " bytes never settled: not verified";
    if (check && check->unsteady_bytes)
        return "verified after mending " + std::to_string(check->unsteady_bytes) + " bytes that read unsteadily";
    return "verified";
}

std::string stuck_lines_text(const std::vector<StuckLine>& lines)
{
    if (lines.empty())
        return "";
    return listed(lines, [](const StuckLine& stuck) {
               return line_text(stuck.line) + " reads " + std::to_string(stuck.level) + " in every byte";
           }) +
           ": clean the contacts";
}

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (a file name on Linux can hold any) as U+FFFD, one for each ill-formed run a decoder stops at.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8_sequence(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!sequence.well_formed) {
            out += "\xEF\xBF\xBD";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, sequence.length);
        }
        i += sequence.length;
    }
    return out + "\"";
}

namespace {

// What one report is made of.
struct ReportParts {
    const DumpAnalysis& analysis;
    const RomHashes& hashes;
    const WrittenFiles& written;
    const ReadCheck* check;
    int status;
};

// One field of the report, as text lines and as JSON members, so that the two cannot drift.
struct ReportField {
    void (*text)(std::string& out, const ReportParts& report);   // nullptr: not in the text
    void (*json)(std::string& out, const ReportParts& report);   // each member after a comma
    bool json_at_end;   // the long, nested members close the JSON object, after the files
};

// The report's fields in the text's order.
const ReportField report_fields[] = {
    {nullptr,
     [](std::string& json, const ReportParts& r) { json += ",\"status\":" + std::to_string(r.status); },
     false},
    {[](std::string& out, const ReportParts& r) {
         const std::string doubt = title_doubt(r.analysis, r.check);
         append(out, "Title      %s%s\n", title_text(r.analysis.header).c_str(),
                doubt.empty() ? "" : (" (not trusted: " + doubt + ")").c_str());
     },
     [](std::string& json, const ReportParts& r) { json += ",\"title\":" + json_string(title_text(r.analysis.header)); },
     false},
    {[](std::string& out, const ReportParts& r) {
         append(out, "Map        %s\n           %s\n", map_name_and_speed(r.analysis).c_str(),
                map_reason(r.analysis).c_str());
     },
     [](std::string& json, const ReportParts& r) {
         json += ",\"map\":" + json_string(memory_maps[r.analysis.map].name);
         json += ",\"fast_rom\":" + std::string(map_byte_fast(r.analysis.header.map_byte) ? "true" : "false");
         json += ",\"map_byte\":" + std::to_string(r.analysis.header.map_byte);
         json += ",\"map_reason\":" + json_string(map_reason(r.analysis));
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         const uint32_t stated = header_rom_size(r.analysis.header);
         append(out, "ROM size   header %s, real %s (%u bytes%s)\n", stated ? size_text(stated).c_str() : "unknown",
                size_text(r.analysis.rom_size).c_str(), r.analysis.rom_size,
                r.analysis.size_forced ? ", from --size" : "");
     },
     [](std::string& json, const ReportParts& r) {
         json += ",\"rom_size_header\":" + std::to_string(header_rom_size(r.analysis.header));
         json += ",\"rom_size\":" + std::to_string(r.analysis.rom_size);
     },
     false},
    {[](std::string& out, const ReportParts& r) { out += "Board      " + board_text(r.analysis) + "\n"; },
     [](std::string& json, const ReportParts& r) { json += ",\"board\":" + json_string(board_text(r.analysis)); },
     false},
    {[](std::string& out, const ReportParts& r) {
         if (r.analysis.verdict == DumpVerdict::SizeInDoubt)
             out += "Size doubt " + r.analysis.problem + "\n";
     },
     [](std::string& json, const ReportParts& r) {
         if (r.analysis.verdict == DumpVerdict::SizeInDoubt)
             json += ",\"other_rom_size\":" + std::to_string(r.analysis.other_rom_size);
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         if (r.analysis.save_ram_size && !r.written.save_problem.empty())
             out += "Save RAM   " + size_text(r.analysis.save_ram_size) + ", battery-backed; " +
                    (r.written.save_path.empty() ? "no save file written: " : "") + r.written.save_problem + "\n";
         else if (r.analysis.save_ram_size)
             append(out, "Save RAM   %s, battery-backed\n", size_text(r.analysis.save_ram_size).c_str());
         else
             append(out, "Save RAM   none\n");
     },
     [](std::string& json, const ReportParts& r) {
         json += ",\"save_ram_size\":" + std::to_string(r.analysis.save_ram_size);
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         append(out, "Region     %s (%s)\n", region_name(r.analysis.header.region),
                hex_number(r.analysis.header.region, 2).c_str());
     },
     [](std::string& json, const ReportParts& r) {
         json += ",\"region\":" + json_string(region_name(r.analysis.header.region));
         json += ",\"region_code\":" + std::to_string(r.analysis.header.region);
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         append(out, "Version    %s\n", version_text(r.analysis.header.version).c_str());
     },
     [](std::string& json, const ReportParts& r) {
         json += ",\"version\":" + json_string(version_text(r.analysis.header.version));
     },
     false},
    // The text says, after a checksum that does not verify, why the files were written all the same.
    {[](std::string& out, const ReportParts& r) {
         const RomHeader& header = r.analysis.header;
         append(out, "Checksum   stated %s%s, computed %s: %s\n", hex_number(header.checksum, 4).c_str(),
                r.analysis.judgement.checksum_pair
                    ? ""
                    : (" (its complement " + hex_number(header.complement, 4) + " does not pair with it)").c_str(),
                hex_number(r.analysis.checksum, 4).c_str(), verdict_text(r.analysis, r.check).c_str());
         const bool verified = r.analysis.verdict == DumpVerdict::Verified;
         const bool known_good = !r.written.database.known_good.empty();
         if (!verified && !r.check && !known_good)
             append(out, "           The files were written all the same: some genuine games carry a\n"
                         "           wrong checksum, but so does a bad dump; dump again and compare.\n");
         if (!verified && r.check && !unsettled(r.check) && !known_good)
             append(out, "           The files were written all the same: some genuine games carry a\n"
                         "           wrong checksum, but so does a damaged ROM.\n");
     },
     [](std::string& json, const ReportParts& r) {
         json += ",\"checksum_stated\":" + std::to_string(r.analysis.header.checksum);
         json += ",\"checksum_complement\":" + std::to_string(r.analysis.header.complement);
         json += ",\"checksum_computed\":" + std::to_string(r.analysis.checksum);
         json += ",\"checksum_verified\":" +
                 std::string(r.analysis.verdict == DumpVerdict::Verified ? "true" : "false");
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         if (!r.analysis.stuck_lines.empty())
             out += "Stuck      " + stuck_lines_text(r.analysis.stuck_lines) + "\n";
     },
     [](std::string& json, const ReportParts& r) {
         if (!r.analysis.stuck_lines.empty())
             json += ",\"stuck_data_lines\":" + stuck_json(r.analysis.stuck_lines);
     },
     true},
    // The DATs' verdict and the evidence it weighs in, which the text and the JSON give in turn.
    {[](std::string& out, const ReportParts& r) {
         if (!r.written.database.files.empty())
             append_database(out, r.written.database);
         else
             append_no_database(out, r.written.database);
         const std::string evidence = evidence_text(r.analysis, r.check, r.written.database);
         if (!evidence.empty())
             out += "Evidence   " + evidence + "\n";
     },
     [](std::string& json, const ReportParts& r) {
         const DatabaseVerdict& database = r.written.database;
         const std::string evidence = evidence_text(r.analysis, r.check, database);
         json += ",\"evidence\":" + (evidence.empty() ? "null" : json_string(evidence));
         json += ",\"database\":" + (database.files.empty() ? "null" : database_json(database));
         if (!database.folders.empty())
             json += ",\"dat_folders\":" + json_list(database.folders, json_string);
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         if (r.check)
             append_read_check(out, *r.check);
     },
     [](std::string& json, const ReportParts& r) {
         if (r.check)
             json += ",\"read\":" + read_check_json(r.analysis, *r.check);
     },
     true},
    {[](std::string& out, const ReportParts& r) {
         append(out, "CRC32      %08x\n", r.hashes.crc32);
         append(out, "SHA-1      %s\n", hex_text(r.hashes.sha1, sizeof r.hashes.sha1).c_str());
         append(out, "SHA-256    %s\n", hex_text(r.hashes.sha256, sizeof r.hashes.sha256).c_str());
     },
     [](std::string& json, const ReportParts& r) {
         char crc[16];
         std::snprintf(crc, sizeof crc, "%08x", r.hashes.crc32);
         json += ",\"crc32\":" + json_string(crc);
         json += ",\"sha1\":" + json_string(hex_text(r.hashes.sha1, sizeof r.hashes.sha1));
         json += ",\"sha256\":" + json_string(hex_text(r.hashes.sha256, sizeof r.hashes.sha256));
     },
     false},
    {[](std::string& out, const ReportParts& r) {
         std::string files = r.written.rom_path;
         for (const std::string* path : {&r.written.save_path, &r.written.picture_path})
             if (!path->empty())
                 files += ", " + *path;
         // Not through append's line: three paths may be longer than it.
         out += "Written    " + files + "\n";
     },
     [](std::string& json, const ReportParts& r) {
         const WrittenFiles& written = r.written;
         json += ",\"rom_file\":" + json_string(written.rom_path);
         json += ",\"save_file\":" + (written.save_path.empty() ? "null" : json_string(written.save_path));
         if (!written.save_problem.empty())
             json += ",\"save_problem\":" + json_string(written.save_problem);
         json += ",\"picture_file\":" +
                 (written.picture_path.empty() ? "null" : json_string(written.picture_path));
     },
     false},
};

} // namespace

std::string report_text(const DumpAnalysis& analysis, const RomHashes& hashes, const WrittenFiles& written,
                        const ReadCheck* check)
{
    const ReportParts report{analysis, hashes, written, check, 0};
    std::string out;
    for (const ReportField& field : report_fields)
        if (field.text)
            field.text(out, report);
    return wrap_lines(out, kReportWidth, kReportIndent);
}

std::string report_json(const DumpAnalysis& analysis, const RomHashes& hashes, const WrittenFiles& written,
                        const ReadCheck* check, int status)
{
    const ReportParts report{analysis, hashes, written, check, status};
    std::string members;
    for (const bool at_end : {false, true})
        for (const ReportField& field : report_fields)
            if (field.json_at_end == at_end)
                field.json(members, report);
    // Every member comes after a comma, the first one too.
    return "{" + members.substr(1) + "}\n";
}

std::string unwritten_json(int status, const std::string& reason, const DumpAnalysis* analysis)
{
    std::string json = "{\"status\":" + std::to_string(status) + ",\"error\":" + json_string(reason);
    if (analysis && analysis->chip)
        json += ",\"title\":" + json_string(title_text(analysis->header)) +
                ",\"chip\":" + json_string(analysis->chip);
    if (analysis && !analysis->stuck_lines.empty())
        json += ",\"stuck_data_lines\":" + stuck_json(analysis->stuck_lines);
    return json + "}\n";
}

std::string database_lines(const DatabaseVerdict& database)
{
    std::string out;
    append_database(out, database);
    return out;
}
