// sfc-rom's report on a dump it wrote out, as text for a person and as one JSON object for a
// program, the JSON object of a run that wrote nothing, and the picture's header line.
#include "rom.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// Appends printf-formatted text; the report's lines are short, so one line fits the buffer.
[[gnu::format(printf, 2, 3)]] void append(std::string& out, const char* format, ...)
{
    // vsnprintf writes at most 511 characters and a terminator, so longer text is cut short rather
    // than overrun.
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    out += line;
}

std::string size_text(uint32_t bytes)
{
    char text[32];
    // Whole quarter-mebibytes from 1 MiB up print through %g, so 0x180000 gives "1.5 MiB" and
    // 0x140000 gives "1.25 MiB". 0x120000 is not a quarter multiple and falls to "1152 KiB". 1000
    // bytes gives "1000 bytes", and 0 gives "0 KiB".
    if (bytes >= MiB && bytes % (MiB / 4) == 0)
        std::snprintf(text, sizeof text, "%g MiB", bytes / double(MiB));
    else if (bytes % KiB == 0)
        std::snprintf(text, sizeof text, "%u KiB", bytes / KiB);
    else
        std::snprintf(text, sizeof text, "%u bytes", bytes);
    return text;
}

std::string version_text(uint8_t version)
{
    // The header's version byte is the minor number: 0 reads "1.0" and 2 reads "1.2".
    return "1." + std::to_string(version);
}

std::string map_text(const DumpAnalysis& analysis)
{
    // The name comes from the map the analysis chose (analysis.map must index memory_maps), while
    // the suffix comes from the header's map byte bit 0x10. So byte 0x31 adds ", fast ROM"
    // whatever map was chosen.
    return std::string(memory_maps[analysis.map].name) +
           (map_byte_fast(analysis.header.map_byte) ? ", fast ROM" : "");
}

} // namespace

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (a file name on Linux can hold any) as U+FFFD, one for each ill-formed run a decoder stops at.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    // Each step consumes sequence.length bytes, so a whole ill-formed run becomes a single U+FFFD
    // and a well-formed multibyte character is copied whole.
    for (size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8_sequence(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!sequence.well_formed) {
            // U+FFFD encoded as UTF-8.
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

std::string report_text(const DumpAnalysis& analysis, const RomHashes& hashes, const WrittenFiles& written)
{
    const RomHeader& header = analysis.header;
    // A stated size of 0 means the header gives none, and the report prints "unknown".
    const uint32_t stated = header_rom_size(header);
    const bool verified = analysis.verdict == DumpVerdict::Verified;
    std::string out;
    append(out, "Title      %s\n", title_text(header).c_str());
    append(out, "Map        %s\n           %s\n", map_text(analysis).c_str(), map_reason(analysis).c_str());
    append(out, "ROM size   header %s, real %s (%u bytes%s)\n",
           stated ? size_text(stated).c_str() : "unknown", size_text(analysis.rom_size).c_str(),
           analysis.rom_size, analysis.size_forced ? ", from --size" : "");
    if (analysis.save_ram_size)
        append(out, "Save RAM   %s, battery-backed\n", size_text(analysis.save_ram_size).c_str());
    else
        append(out, "Save RAM   none\n");
    append(out, "Region     %s (%s)\n", region_name(header.region), hex_number(header.region, 2).c_str());
    append(out, "Version    %s\n", version_text(header.version).c_str());
    // The complement clause appears only when checksum and complement do not pair. Its temporary
    // string outlives the append call because it lives to the end of the full expression.
    append(out, "Checksum   stated %s%s, computed %s: %s\n", hex_number(header.checksum, 4).c_str(),
           analysis.judgement.checksum_pair
               ? ""
               : (" (its complement " + hex_number(header.complement, 4) + " does not pair with it)").c_str(),
           hex_number(analysis.checksum, 4).c_str(), verified ? "verified" : "MISMATCH");
    // Every verdict other than Verified gets this warning, since the files are written either way.
    if (!verified)
        append(out, "           The files were written all the same: some genuine games carry a\n"
                    "           wrong checksum, but so does a bad dump; dump again and compare.\n");
    append(out, "CRC32      %08x\n", hashes.crc32);
    append(out, "SHA-1      %s\n", hex_text(hashes.sha1, sizeof hashes.sha1).c_str());
    append(out, "SHA-256    %s\n", hex_text(hashes.sha256, sizeof hashes.sha256).c_str());
    // The ROM path always comes first; the save and picture paths follow only when they are not
    // empty.
    std::string files = written.rom_path;
    for (const std::string* path : {&written.save_path, &written.picture_path})
        if (!path->empty())
            files += ", " + *path;
    // Not through append's line: three paths may be longer than it.
    out += "Written    " + files + "\n";
    return out;
}

std::string report_json(const DumpAnalysis& analysis, const RomHashes& hashes, const WrittenFiles& written,
                        int status)
{
    const RomHeader& header = analysis.header;
    // Eight hex digits and a terminator fit. The CRC goes out as a string so its leading zeros
    // survive, while checksums and sizes go out as decimal numbers.
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", hashes.crc32);
    std::string json = "{";
    json += "\"status\":" + std::to_string(status);
    json += ",\"title\":" + json_string(title_text(header));
    json += ",\"map\":" + json_string(memory_maps[analysis.map].name);
    json += ",\"fast_rom\":" + std::string(map_byte_fast(header.map_byte) ? "true" : "false");
    // The map byte is written as a decimal number, so 0x31 appears as 49.
    json += ",\"map_byte\":" + std::to_string(header.map_byte);
    json += ",\"map_reason\":" + json_string(map_reason(analysis));
    json += ",\"rom_size_header\":" + std::to_string(header_rom_size(header));
    json += ",\"rom_size\":" + std::to_string(analysis.rom_size);
    json += ",\"save_ram_size\":" + std::to_string(analysis.save_ram_size);
    json += ",\"region\":" + json_string(region_name(header.region));
    json += ",\"region_code\":" + std::to_string(header.region);
    json += ",\"version\":" + json_string(version_text(header.version));
    json += ",\"checksum_stated\":" + std::to_string(header.checksum);
    json += ",\"checksum_complement\":" + std::to_string(header.complement);
    json += ",\"checksum_computed\":" + std::to_string(analysis.checksum);
    json += ",\"checksum_verified\":" +
            std::string(analysis.verdict == DumpVerdict::Verified ? "true" : "false");
    json += ",\"crc32\":" + json_string(crc);
    json += ",\"sha1\":" + json_string(hex_text(hashes.sha1, sizeof hashes.sha1));
    json += ",\"sha256\":" + json_string(hex_text(hashes.sha256, sizeof hashes.sha256));
    json += ",\"rom_file\":" + json_string(written.rom_path);
    // An empty path, meaning nothing was written, becomes JSON null rather than "".
    json += ",\"save_file\":" + (written.save_path.empty() ? "null" : json_string(written.save_path));
    json += ",\"picture_file\":" + (written.picture_path.empty() ? "null" : json_string(written.picture_path));
    return json + "}\n";
}

std::string unwritten_json(int status, const std::string& reason, const DumpAnalysis* analysis)
{
    std::string json = "{\"status\":" + std::to_string(status) + ",\"error\":" + json_string(reason);
    // Title and chip are added only when an analysis is passed and its chip is set. Without them
    // the object holds just status and error.
    if (analysis && analysis->chip)
        json += ",\"title\":" + json_string(title_text(analysis->header)) +
                ",\"chip\":" + json_string(analysis->chip);
    return json + "}\n";
}

BusPicture bus_picture(Bus& bus, const DumpAnalysis& analysis)
{
    BusPicture picture;
    picture.title = title_text(analysis.header);
    picture.map = map_text(analysis);
    picture.real_size = size_text(analysis.rom_size);
    picture.verdict = analysis.verdict == DumpVerdict::Verified ? "checksum verified" : "checksum MISMATCH";
    // The cells are read from the bus as the analysis lays it out; the other fields are text from
    // the header and analysis, as the report prints them.
    picture.cells = bus_cells(bus, analysis);
    return picture;
}
