// sfc-rom: turns a whole dump (the 16 MiB bus image tavo writes) into the game file emulators
// load and its save file, with a report and a verdict. All of the program's I/O is here.
#include "rom.h"

#include "host.h"
#include "volume.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

#ifndef TAVO_VERSION
#error "TAVO_VERSION comes from the project's version in CMake"
#endif

namespace {

constexpr int kExitVerified = 0;
constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotADump = 3;
constexpr int kExitBanked = 4;
constexpr int kExitWriteFailed = 5;

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// The dump, read straight into a buffer aligned for unbuffered reads (and more); the ROM and
// the save RAM extracted from it. Nothing else of that size is ever held.
uint8_t* bus_image;
uint8_t* rom_image;
uint8_t save_ram[kMaxSaveRamSize];

constexpr size_t kLargePage = 0x200000;

// Memory for the dump and the ROM, in large pages where the system has them: faulting 24 MiB in
// 4 KiB at a time costs more than reading the dump (many times more on a virtual machine).
uint8_t* large_buffer(size_t size)
{
    void* buffer = ::operator new(size, std::align_val_t(kLargePage), std::nothrow);
#ifdef __linux__
    if (buffer)
        madvise(buffer, size, MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(buffer);
}

struct Options {
    const char* dump = nullptr;
    const char* output = nullptr;
    bool force = false;
    bool json = false;
    int map = -1;
    uint32_t size = 0;
};

void print_help()
{
    std::printf(
        "usage: sfc-rom [options] DUMP\n"
        "\n"
        "Turns DUMP, a whole dump of a cartridge's 16 MiB address space (FULL_DUMP.SFC), into\n"
        "the game's ROM file and, when the cartridge keeps its saves in battery-backed RAM, the\n"
        "save file (.srm) beside it. Prints a report that ends in the checksum's verdict.\n"
        "\n"
        "  -o, --output FILE  write the ROM to FILE (default: the game's title, made a safe\n"
        "                     file name, with .sfc, in the current directory)\n"
        "      --force        replace files that exist (otherwise nothing is overwritten)\n"
        "      --json         print the report as one JSON object\n"
        "      --map NAME     take this memory map instead of finding it: LoROM, HiROM, ExHiROM\n"
        "      --size SIZE    take this real ROM size instead of finding it: bytes, or with K\n"
        "                     or M for KiB or MiB (e.g. 3M, 1.5M, 1536K)\n"
        "      --help         print this help\n"
        "      --version      print the version\n"
        "\n"
        "Exit status: 0 the checksum verifies; 1 it does not (the files are written all the\n"
        "same); 2 usage error, or a file in the way; 3 DUMP is not a full dump (nothing\n"
        "written); 4 the ROM sits behind a chip that banks it (nothing written); 5 the files\n"
        "could not be written.\n");
}

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "sfc-rom: %s\nTry 'sfc-rom --help'.\n", message.c_str());
    return kExitUsage;
}

// A size in bytes, or in KiB or MiB with a K or M (a fraction allowed: 1.5M); 0 when malformed.
uint32_t parse_size(const char* text)
{
    uint64_t whole = 0;
    uint64_t fraction = 0;
    uint64_t scale = 1;
    const char* at = text;
    if (*at < '0' || *at > '9')
        return 0;
    for (; *at >= '0' && *at <= '9' && whole <= kMaxRomSize; ++at)
        whole = whole * 10 + uint64_t(*at - '0');
    if (*at == '.') {
        for (++at; *at >= '0' && *at <= '9' && scale <= 1000000; ++at) {
            fraction = fraction * 10 + uint64_t(*at - '0');
            scale *= 10;
        }
    }
    uint64_t unit = 1;
    if (*at == 'K' || *at == 'k')
        unit = KiB;
    else if (*at == 'M' || *at == 'm')
        unit = MiB;
    if (unit != 1)
        ++at;
    if (*at != '\0' || whole > kMaxRomSize || (fraction * unit) % scale != 0)
        return 0;
    const uint64_t bytes = whole * unit + fraction * unit / scale;
    return bytes > kMaxRomSize ? 0 : uint32_t(bytes);
}

// Parses the command line; returns -1 to go on, or the exit status to end with.
int parse_options(int argc, char** argv, Options* options)
{
    bool only_operands = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (only_operands || arg == "-" || arg[0] != '-') {
            if (options->dump)
                return usage_error("one DUMP only: '" + arg + "' is one too many");
            options->dump = argv[i];
            continue;
        }
        if (arg == "--") {
            only_operands = true;
            continue;
        }
        // "--name=value" as well as "--name value".
        const char* value = nullptr;
        const size_t equals = arg.find('=');
        if (arg.starts_with("--") && equals != std::string::npos) {
            value = argv[i] + equals + 1;
            arg.resize(equals);
        }
        const bool takes_value = arg == "-o" || arg == "--output" || arg == "--map" || arg == "--size";
        if (value && !takes_value)
            return usage_error(arg + " takes no value");
        if (takes_value && !value) {
            if (i + 1 == argc)
                return usage_error(arg + " needs a value");
            value = argv[++i];
        }
        if (arg == "--help") {
            print_help();
            return kExitVerified;
        }
        if (arg == "--version") {
            std::printf("sfc-rom " TAVO_VERSION "\n");
            return kExitVerified;
        }
        if (arg == "-o" || arg == "--output") {
            if (!*value)
                return usage_error(arg + " needs a file name");
            options->output = value;
        } else if (arg == "--map") {
            options->map = map_for_name(value);
            if (options->map < 0)
                return usage_error(std::string("unknown map '") + value + "' (LoROM, HiROM or ExHiROM)");
        } else if (arg == "--size") {
            options->size = parse_size(value);
            if (options->size == 0)
                return usage_error(std::string("--size ") + value +
                                   ": a size of 1 byte to 8 MiB, in bytes or with K or M (e.g. 3M)");
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg == "--json") {
            options->json = true;
        } else {
            return usage_error("unknown option " + arg);
        }
    }
    if (!options->dump)
        return usage_error("no DUMP given");
    return -1;
}

// The save file's path: the ROM file's with its extension replaced by .srm (or .srm added).
std::string save_path_for(const std::string& rom_path)
{
    const size_t name = rom_path.find_last_of("/\\");
    const size_t start = name == std::string::npos ? 0 : name + 1;
    const size_t dot = rom_path.rfind('.');
    if (dot != std::string::npos && dot > start)
        return rom_path.substr(0, dot) + ".srm";
    return rom_path + ".srm";
}

enum class WriteResult { Written, Exists, Failed };

// The one place sfc-rom writes a file: never over an existing one unless force, and the file
// appears whole or not at all.
WriteResult write_output(const char* path, const uint8_t* data, uint32_t length, bool force)
{
    if (!force && host_path_taken(path))
        return WriteResult::Exists;
    // Without force the rename itself refuses a file that appeared since the check.
    return save_whole_file(path, data, int32_t(length), force) ? WriteResult::Written
                                                                : WriteResult::Failed;
}

// Reads the whole dump into bus_image; false with the reason when it is not exactly one.
bool load_dump(const char* path, std::string* problem)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        *problem = "no such file";
        return false;
    }
    if (status.type() == std::filesystem::file_type::directory) {
        *problem = "a directory, not a dump";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size != kBusSize) {
        *problem = std::to_string(size) + " bytes, where a full dump holds the whole address space: " +
                   std::to_string(kBusSize) + " bytes";
        return false;
    }
    const int32_t got = read_file_at(path, bus_image, int32_t(kBusSize), 0);
    uint8_t beyond;
    if (got != int32_t(kBusSize) || read_file_at(path, &beyond, 1, kBusSize) != 0) {
        *problem = "cannot be read whole, or is not " + std::to_string(kBusSize) + " bytes long";
        return false;
    }
    return true;
}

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

std::string hex16(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string version_text(uint8_t version)
{
    return "1." + std::to_string(version);
}

std::string map_text(const DumpAnalysis& analysis)
{
    return std::string(memory_maps[analysis.map].name) +
           (map_byte_fast(analysis.header.map_byte) ? ", fast ROM" : "");
}

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// (a file name on Linux can hold any) as U+FFFD.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // A well-formed sequence: a lead byte and as many continuation bytes as it says.
            const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            bool valid = length != 0 && c < 0xF5 && i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out += text.substr(i, length);
                i += length - 1;
            } else {
                out += "\xEF\xBF\xBD";
            }
        }
    }
    return out + "\"";
}

struct Written {
    std::string rom_path;
    std::string save_path;   // empty when there is no battery RAM
};

void print_report(const DumpAnalysis& analysis, const RomHashes& hashes, const Written& written)
{
    const RomHeader& header = analysis.header;
    const uint32_t stated = header_rom_size(header);
    const bool verified = analysis.verdict == DumpVerdict::Verified;
    std::printf("Title      %s\n", title_text(header).c_str());
    std::printf("Map        %s\n           %s\n", map_text(analysis).c_str(), map_reason(analysis).c_str());
    std::printf("ROM size   header %s, real %s (%u bytes%s)\n",
                stated ? size_text(stated).c_str() : "unknown", size_text(analysis.rom_size).c_str(),
                analysis.rom_size, analysis.size_forced ? ", from --size" : "");
    if (analysis.save_ram_size)
        std::printf("Save RAM   %s, battery-backed\n", size_text(analysis.save_ram_size).c_str());
    else
        std::printf("Save RAM   none\n");
    std::printf("Region     %s (0x%02X)\n", region_name(header.region), header.region);
    std::printf("Version    %s\n", version_text(header.version).c_str());
    std::printf("Checksum   stated %s%s, computed %s: %s\n", hex16(header.checksum).c_str(),
                analysis.judgement.checksum_pair
                    ? ""
                    : (" (its complement " + hex16(header.complement) + " does not pair with it)").c_str(),
                hex16(analysis.checksum).c_str(), verified ? "verified" : "MISMATCH");
    if (!verified)
        std::printf("           The files were written all the same: some genuine games carry a\n"
                    "           wrong checksum, but so does a bad dump; dump again and compare.\n");
    std::printf("CRC32      %08x\n", hashes.crc32);
    std::printf("SHA-1      %s\n", hex_text(hashes.sha1, sizeof hashes.sha1).c_str());
    std::printf("SHA-256    %s\n", hex_text(hashes.sha256, sizeof hashes.sha256).c_str());
    std::printf("Written    %s%s%s\n", written.rom_path.c_str(), written.save_path.empty() ? "" : ", ",
                written.save_path.c_str());
}

void print_json_report(const DumpAnalysis& analysis, const RomHashes& hashes, const Written& written,
                       int status)
{
    const RomHeader& header = analysis.header;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", hashes.crc32);
    std::string json = "{";
    json += "\"status\":" + std::to_string(status);
    json += ",\"title\":" + json_string(title_text(header));
    json += ",\"map\":" + json_string(memory_maps[analysis.map].name);
    json += ",\"fast_rom\":" + std::string(map_byte_fast(header.map_byte) ? "true" : "false");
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
    json += ",\"save_file\":" + (written.save_path.empty() ? "null" : json_string(written.save_path));
    json += "}";
    std::printf("%s\n", json.c_str());
}

// Says why nothing was written, on standard error and, with --json, as the JSON object.
int refuse(const Options& options, int status, const std::string& message, const DumpAnalysis* analysis)
{
    std::fprintf(stderr, "sfc-rom: %s: %s; nothing was written\n", options.dump, message.c_str());
    if (options.json) {
        std::string json = "{\"status\":" + std::to_string(status) + ",\"error\":" + json_string(message);
        if (analysis && analysis->chip)
            json += ",\"title\":" + json_string(title_text(analysis->header)) +
                    ",\"chip\":" + json_string(analysis->chip);
        std::printf("%s}\n", json.c_str());
    }
    return status;
}

int run(const Options& options)
{
    bus_image = large_buffer(kBusSize);
    rom_image = large_buffer(kMaxRomSize);
    if (!bus_image || !rom_image) {
        std::fprintf(stderr, "sfc-rom: not enough memory to hold a dump; nothing was written\n");
        return kExitWriteFailed;
    }
    std::string problem;
    if (!load_dump(options.dump, &problem))
        return refuse(options, kExitNotADump, "not a full dump: " + problem, nullptr);
    Bus bus = bus_of_image(bus_image);
    const DumpAnalysis analysis = analyse_dump(bus, options.map, options.size);
    if (analysis.verdict == DumpVerdict::NotADump)
        return refuse(options, kExitNotADump, "not a full dump: " + analysis.problem, &analysis);
    if (analysis.verdict == DumpVerdict::Banked)
        return refuse(options, kExitBanked, title_text(analysis.header) + ": " + analysis.problem, &analysis);

    const MemoryMap& map = memory_maps[analysis.map];
    extract_rom(bus, map, analysis.rom_size, rom_image);
    extract_save_ram(bus, map, analysis.save_ram_size, save_ram);

    Written written;
    written.rom_path = options.output ? options.output
                                      : file_name_for_title(title_text(analysis.header), ".sfc");
    if (analysis.save_ram_size)
        written.save_path = save_path_for(written.rom_path);
    if (written.save_path == written.rom_path)
        return usage_error("the save file would take the ROM file's name " + written.rom_path);
    for (const std::string* path : {&written.rom_path, &written.save_path})
        if (!path->empty() && !options.force && host_path_taken(path->c_str()))
            return usage_error(*path + " exists; --force replaces it (nothing was written)");

    struct Output {
        const std::string& path;
        const uint8_t* data;
        uint32_t length;
    };
    const Output files[] = {
        {written.rom_path, rom_image, analysis.rom_size},
        {written.save_path, save_ram, analysis.save_ram_size},
    };
    for (const Output& file : files) {
        if (file.path.empty())
            continue;
        const WriteResult result = write_output(file.path.c_str(), file.data, file.length, options.force);
        if (result == WriteResult::Exists)
            return usage_error(file.path + " exists; --force replaces it");
        if (result == WriteResult::Failed) {
            std::fprintf(stderr, "sfc-rom: could not write %s: %s\n", file.path.c_str(),
                         host_last_error());
            return kExitWriteFailed;
        }
    }

    const RomHashes hashes = hash_rom(rom_image, analysis.rom_size);
    const int status = analysis.verdict == DumpVerdict::Verified ? kExitVerified : kExitMismatch;
    if (options.json)
        print_json_report(analysis, hashes, written, status);
    else
        print_report(analysis, hashes, written);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const int status = parse_options(argc, argv, &options);
    if (status >= 0)
        return status;
    return run(options);
}
