// sfc-rom: turns a whole dump (the 16 MiB bus image tavo writes), or the cartridge read straight
// from the reader, into the game file emulators load and its save file, with a report and a
// verdict. Its command line, and the program's file I/O, are here; the judgement and the report
// are the ROM layer's, the read from the reader the direct layer's.
#include "dat.h"
#include "direct.h"

#include "cli.h"
#include "output.h"
#include "volume.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr const char* kProgram = "sfc-rom";

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// The dump, read straight into a buffer aligned for unbuffered reads (and more); the ROM and
// the save RAM extracted from it. Nothing else of that size is ever held.
uint8_t* bus_image;
uint8_t* rom_image;
uint8_t save_ram[kMaxSaveRamSize];

// The known-good dumps of every DAT file read, found by CRC32.
DatDatabase database;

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
    std::vector<const char*> dumps;   // one, or several of one cartridge to vote
    const char* output = nullptr;
    const char* picture = nullptr;
    bool force = false;
    bool json = false;
    int map = -1;
    uint32_t size = 0;
    bool verify = false;            // without a dump: read everything twice, as is done anyway
    const char* drive = nullptr;    // without a dump: the reader's drive, instead of looking for it
    std::vector<const char*> dats;  // DAT files to read instead of those in the data folders
    bool no_dat = false;            // read no DAT file
};

void print_help()
{
    std::printf(
        "usage: sfc-rom [options] DUMP [DUMP...]\n"
        "       sfc-rom [options] [--verify] [--drive DIR]\n"
        "\n"
        "Turns DUMP, a whole dump of a cartridge's 16 MiB address space (FULL_DUMP.SFC), into\n"
        "the game's ROM file and, when the cartridge keeps its saves in battery-backed RAM, the\n"
        "save file (.srm) beside it. Prints a report that ends in the checksum's verdict.\n"
        "Given up to seven dumps of one cartridge, compares them byte by byte: where they\n"
        "differ, the value that comes more often than any other wins if it comes in three\n"
        "dumps, or in half of them and two at the least; two dumps that differ leave those\n"
        "bytes unsettled, and a third dump settles them.\n"
        "Without DUMP, reads the cartridge in the reader (found as tavo finds it) instead: only\n"
        "what the game needs, every byte of the ROM and battery RAM read twice, compared and\n"
        "mended, and read a third time where the checksum does not fit.\n"
        "Every *.dat file in the data folder ($XDG_DATA_HOME/tavo, or ~/.local/share/tavo; on\n"
        "Windows %%APPDATA%%\\tavo and the program's own folder) is read as a database of\n"
        "known-good dumps: a ROM found there is verified whatever its checksum says, its files\n"
        "are named after the entry, and a read from the reader reads the ROM only once.\n"
        "\n"
        "  -o, --output FILE  write the ROM to FILE (default: the game's title, made a safe\n"
        "                     file name, with .sfc, in the current directory)\n"
        "      --force        replace files that exist (otherwise nothing is overwritten)\n"
        "      --json         print the report (or why nothing was written) as one JSON object\n"
        "                     (--help and --version still print their text)\n"
        "      --map NAME     take this memory map instead of finding it: LoROM, HiROM, ExHiROM\n"
        "      --size SIZE    take this real ROM size instead of finding it: bytes, or with K\n"
        "                     or M for KiB or MiB (e.g. 3M, 1.5M, 1536K)\n"
        "      --verify       without DUMP: read everything twice (the default, still taken)\n"
        "      --drive DIR    without DUMP: use the reader's drive at DIR (a mount point, or E:)\n"
        "                     instead of looking for it\n"
        "      --picture FILE also write a picture of the bus to FILE (SVG), each 4 KiB coloured\n"
        "                     by what it shows: ROM, a mirror, battery RAM, open bus, other data\n"
        "      --dat FILE     look the ROM up in this DAT file (Logiqx XML or clrmamepro), a\n"
        "                     database of known-good dumps; may be given more than once, and\n"
        "                     then the DAT files in the data folder are not read\n"
        "      --no-dat       read no DAT file\n"
        "      --help         print this help\n"
        "      --version      print the version\n"
        "\n"
        "Exit status (the helper programs' one table; these rows apply): 0 the ROM is a\n"
        "known-good dump, or the checksum verifies; 1 it does not, or bytes read from the reader never read the same three\n"
        "times, or bytes the dumps differ in have no value that settles (the files are\n"
        "written all the same); 2 usage error, or a file in the way (a device, FIFO or\n"
        "socket is never replaced), or two files to write of one name, or a dump named twice;\n"
        "or a DAT file cannot be read or is none; 3 a DUMP is not a full dump, or the dumps differ too much to be one cartridge's, or\n"
        "the cartridge shows no usable header, or its reads are noise; 4 the ROM sits behind\n"
        "a chip that banks it; 5 no reader, another program holds it, or it was lost during\n"
        "the read; 6 the files could not be written. Only 0 and 1 write anything: all the\n"
        "files, or none, and older files are replaced all or none.\n");
}

// With --json, the one JSON object of a run that wrote nothing.
int answer_unwritten(const Options& options, ExitStatus status, const std::string& reason,
                     const DumpAnalysis* analysis)
{
    if (options.json)
        std::fputs(unwritten_json(status_code(status), reason, analysis).c_str(), stdout);
    return status_code(status);
}

// Ends the run without writing anything: the reason on standard error and, with --json, as the
// one JSON object (with the title and the chip of a banked ROM).
int end_unwritten(const Options& options, ExitStatus status, const std::string& line,
                  const std::string& reason, const DumpAnalysis* analysis)
{
    std::fprintf(stderr, "sfc-rom: %s\n", line.c_str());
    return answer_unwritten(options, status, reason, analysis);
}

int usage_error(const Options& options, const std::string& what)
{
    usage_mistake(kProgram, what.c_str());
    return answer_unwritten(options, ExitStatus::Usage, what, nullptr);
}

enum { kForce = kFirstOwnOption, kJson, kMap, kSize, kVerify, kDrive, kPicture, kDat, kNoDat };
constexpr const char* kShortOptions = ":o:";
const option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, kForce},
    {"json", no_argument, nullptr, kJson},
    {"map", required_argument, nullptr, kMap},
    {"size", required_argument, nullptr, kSize},
    {"verify", no_argument, nullptr, kVerify},
    {"drive", required_argument, nullptr, kDrive},
    {"picture", required_argument, nullptr, kPicture},
    {"dat", required_argument, nullptr, kDat},
    {"no-dat", no_argument, nullptr, kNoDat},
    {"help", no_argument, nullptr, kOptionHelp},
    {"version", no_argument, nullptr, kOptionVersion},
    {},
};

// Whether --json is among the options, so that even a usage error found before it is read
// answers with a JSON object. Read from a copy: getopt_long reorders what it reads, and after a
// mistake that order would give the real reading another meaning.
bool json_asked(int argc, char** argv)
{
    std::vector<char*> copy(argv, argv + argc + 1);
    options_begin();
    bool asked = false;
    for (int code; (code = getopt_long(argc, copy.data(), kShortOptions, kOptions, nullptr)) != -1;)
        asked = asked || code == kJson;
    return asked;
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
    options_begin();
    for (int code; (code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1;) {
        if (const int status = answer_common_option(code, kProgram, print_help); status >= 0)
            return status;
        switch (code) {
        case 'o':
            if (!*optarg)
                return usage_error(*options, "--output needs a file name");
            options->output = optarg;
            break;
        case kPicture:
            if (!*optarg)
                return usage_error(*options, "--picture needs a file name");
            options->picture = optarg;
            break;
        case kMap:
            options->map = map_for_name(optarg);
            if (options->map < 0)
                return usage_error(*options, std::string("unknown map '") + optarg + "' (LoROM, HiROM or ExHiROM)");
            break;
        case kSize:
            options->size = parse_size(optarg);
            if (options->size == 0)
                return usage_error(*options, std::string("--size ") + optarg +
                                   ": a size of 1 byte to 8 MiB, in bytes or with K or M (e.g. 3M)");
            break;
        case kForce:
            options->force = true;
            break;
        case kJson:
            options->json = true;
            break;
        case kVerify:
            options->verify = true;
            break;
        case kDat:
            if (!*optarg)
                return usage_error(*options, "--dat needs a file name");
            options->dats.push_back(optarg);
            break;
        case kNoDat:
            options->no_dat = true;
            break;
        case kDrive:
            if (!*optarg)
                return usage_error(*options, "--drive needs a drive");
            options->drive = optarg;
            break;
        default:
            return usage_error(*options, refused_option(code, argv));
        }
    }
    if (options->no_dat && !options->dats.empty())
        return usage_error(*options, "--no-dat reads no DAT file: give it or --dat, not both");
    if (optind == argc)
        return -1;
    if (argc - optind > kMostReads)
        return usage_error(*options, "at most " + std::to_string(kMostReads) + " DUMPs: '" + argv[optind + kMostReads] +
                                         "' is one too many");
    if (options->verify || options->drive)
        return usage_error(*options, "--verify and --drive are for a read from the reader, not for a DUMP");
    options->dumps.assign(argv + optind, argv + argc);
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

// Dumps are read, and voted, this much at a time: each dump beyond the first costs one chunk,
// never another 16 MiB.
constexpr uint32_t kDumpChunk = 0x40000;

using DumpFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens a dump, checked to be one by its kind and size; nullptr with the reason when it is not.
// The dump is the user's own input, so a link to it is followed (only files we write never are).
DumpFile open_dump(const char* path, std::string* problem)
{
    DumpFile none(nullptr, std::fclose);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        *problem = "no such file";
        return none;
    }
    if (status.type() == std::filesystem::file_type::directory) {
        *problem = "a directory, not a dump";
        return none;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        *problem = error ? error.message() : "not a regular file";
        return none;
    }
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size != kBusSize) {
        *problem = std::to_string(size) + " bytes, where a full dump holds the whole address space: " +
                   std::to_string(kBusSize) + " bytes";
        return none;
    }
    DumpFile file(std::fopen(path, "rb"), std::fclose);
    if (file)
        std::setvbuf(file.get(), nullptr, _IONBF, 0);   // straight into our buffers: no copy through the stream's
    else
        *problem = "cannot be read whole, or is not " + std::to_string(kBusSize) + " bytes long";
    return file;
}

enum class Loaded { Whole, NotADump, Noise };

// Reads the dumps into bus_image a chunk at a time; several are voted byte by byte, record
// noting where they differ. NotADump names the dump in *failing and why in *problem.
Loaded load_dumps(const std::vector<const char*>& paths, DirectRead& record, const char** failing,
                  std::string* problem)
{
    std::vector<DumpFile> files;
    for (const char* path : paths) {
        files.push_back(open_dump(path, problem));
        if (!files.back()) {
            *failing = path;
            return Loaded::NotADump;
        }
    }
    const int count = int(files.size());
    std::vector<std::vector<uint8_t>> chunks(size_t(count - 1), std::vector<uint8_t>(kDumpChunk));
    const uint8_t* reads[kMostReads];
    const auto read_whole = [&](int d, uint8_t* out, uint32_t length) {
        if (std::fread(out, 1, length, files[size_t(d)].get()) == length)
            return true;
        *failing = paths[size_t(d)];
        *problem = "cannot be read whole, or is not " + std::to_string(kBusSize) + " bytes long";
        return false;
    };
    for (uint32_t address = 0; address < kBusSize; address += kDumpChunk) {
        uint8_t* voted = bus_image + address;
        reads[0] = voted;
        if (!read_whole(0, voted, kDumpChunk))
            return Loaded::NotADump;
        for (int d = 1; d < count; ++d) {
            reads[d] = chunks[size_t(d - 1)].data();
            if (!read_whole(d, chunks[size_t(d - 1)].data(), kDumpChunk))
                return Loaded::NotADump;
        }
        if (count > 1 && !vote_dumps(record, reads, count, address, kDumpChunk, voted))
            return Loaded::Noise;
    }
    for (int d = 0; d < count; ++d) {
        uint8_t past;
        if (std::fread(&past, 1, 1, files[size_t(d)].get()) != 0) {
            *failing = paths[size_t(d)];
            *problem = "longer than the " + std::to_string(kBusSize) + " bytes of a full dump";
            return Loaded::NotADump;
        }
    }
    return Loaded::Whole;
}

// Refuses what subject names: nothing was written.
int refuse_subject(const Options& options, const std::string& subject, ExitStatus status,
                   const std::string& message, const DumpAnalysis* analysis)
{
    return end_unwritten(options, status, subject + ": " + message + "; nothing was written", message, analysis);
}

// Refuses the dump (or dumps), or the cartridge in the reader: nothing was written.
int refuse(const Options& options, ExitStatus status, const std::string& message, const DumpAnalysis* analysis)
{
    const std::string subject = options.dumps.empty()     ? "the cartridge in the reader"
                                : options.dumps.size() == 1 ? options.dumps[0]
                                                            : "the dumps";
    // A stuck contact may be why, whatever the refusal says.
    const std::string stuck = analysis ? stuck_lines_text(analysis->stuck_lines) : "";
    const std::string why = stuck.empty() ? message : message + "; " + stuck;
    return refuse_subject(options, subject, status, why, analysis);
}

struct Output {
    const char* what;   // "ROM file", for messages
    std::string path;
    const uint8_t* data;
    uint32_t length;
};

// Reads the DAT files given, or else those in the data folders unless none are wanted; -1 to go
// on, or the exit status of a file that is no DAT, named with why.
int load_databases(const Options& options, const char* program)
{
    std::vector<std::string> files(options.dats.begin(), options.dats.end());
    if (files.empty() && !options.no_dat)
        files = dat_files_in(dat_folders(dat_environment(program)));
    for (const std::string& file : files) {
        std::string problem;
        if (!load_dat(file, &database, &problem))
            return end_unwritten(options, ExitStatus::Usage, file + ": " + problem + "; nothing was written",
                                 file + ": " + problem, nullptr);
    }
    return -1;
}

// Whether the ROM is a known-good dump of a database read.
bool known_good(const RomHashes& hashes, uint32_t rom_size)
{
    return match_dat(database, rom_size, hashes).answer == DatAnswer::known_good;
}

// What the databases read say of the ROM, for the report; nothing when none was read.
DatabaseVerdict database_verdict(const RomHashes& hashes, uint32_t rom_size)
{
    DatabaseVerdict verdict;
    if (database.files.empty())
        return verdict;
    for (const DatFile& file : database.files)
        verdict.files.push_back({file.path, file.name, file.version, file.entries});
    const DatMatch match = match_dat(database, rom_size, hashes);
    static const char* const answers[] = {"known_good", "hash_differs", "bad_dump", "absent"};
    verdict.answer = answers[int(match.answer)];
    verdict.text = dat_match_text(database, match);
    if (match.answer == DatAnswer::known_good)
        verdict.known_good = std::string(match.entry->game);
    return verdict;
}

// Writes the game file and its save file out of the judged bus as a set, and prints the report;
// check holds what a read straight from the reader showed (nullptr for a dump file).
int write_game(const Options& options, Bus& bus, const DumpAnalysis& analysis, const ReadCheck* check,
               ExitStatus verdict)
{
    const MemoryMap& map = memory_maps[analysis.map];
    extract_rom(bus, map, analysis.rom_size, rom_image);
    extract_save_ram(bus, map, analysis.save_ram_size, save_ram);

    const RomHashes hashes = hash_rom(rom_image, analysis.rom_size);
    WrittenFiles written;
    written.database = database_verdict(hashes, analysis.rom_size);
    // A known-good dump is named as the database names it; any other after its own title.
    const std::string& entry = written.database.known_good;
    written.rom_path = options.output ? options.output
                                      : file_name_for_title(entry.empty() ? title_text(analysis.header) : entry, ".sfc");
    std::vector<Output> outputs = {{"ROM file", written.rom_path, rom_image, analysis.rom_size}};
    // The save file passes sfc-save's checks: where no RAM answers, none is written.
    const SaveRamShows shows =
        analysis.save_ram_size ? judge_save_ram(bus, map, analysis.save_ram_size, save_ram) : SaveRamShows::Ram;
    if (bus_failed(bus)) {
        const std::string reason = "the reader stopped answering during the read";
        return end_unwritten(options, ExitStatus::Reader, reason + "; nothing was written", reason, nullptr);
    }
    written.save_problem = save_ram_problem(shows, map, save_ram[0]);
    if (analysis.save_ram_size && (shows == SaveRamShows::Ram || shows == SaveRamShows::OneValue)) {
        written.save_path = save_path_for(written.rom_path);
        outputs.push_back({"save file", written.save_path, save_ram, analysis.save_ram_size});
    }
    std::string svg;
    if (options.picture) {
        svg = bus_picture_svg(bus_picture(bus, analysis, check));
        written.picture_path = options.picture;
        outputs.push_back({"picture", written.picture_path, reinterpret_cast<const uint8_t*>(svg.data()),
                           uint32_t(svg.size())});
    }
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (output_same_file(outputs[i].path.c_str(), outputs[k].path.c_str()))
                return usage_error(options, std::string("the ") + outputs[i].what + " " + outputs[i].path +
                                                " would be the " + outputs[k].what + " " + outputs[k].path +
                                                ": give one of them another name");
    std::vector<SetFile> set;
    for (const Output& output : outputs) {
        const PathState state = host_path_state(output.path.c_str());
        if (state == PathState::Special)
            return usage_error(options, output.path + ": " + kNotAFile + "; give a file's name (nothing was written)");
        if (state == PathState::Taken && !options.force)
            return usage_error(options, output.path + " exists; --force replaces it (nothing was written)");
        if (state == PathState::CannotLook && !options.force) {
            const std::string reason = "cannot look at " + output.path + ": " + host_last_error();
            return end_unwritten(options, ExitStatus::File, reason + "; nothing was written", reason, nullptr);
        }
        set.push_back({output.path.c_str(), output.data, int32_t(output.length)});
    }
    if (const int failed = write_file_set(set.data(), int(set.size()), options.force); failed >= 0) {
        const std::string reason = "could not write " + outputs[size_t(failed)].path + ": " + host_last_error();
        return end_unwritten(options, ExitStatus::File, reason + "; nothing was written", reason, nullptr);
    }

    // A known-good dump is proof, whatever the checksum says; bytes left unsettled still are not.
    const bool settled = !check || check->unsettled_bytes == 0;
    const int status = status_code(!entry.empty() && settled ? ExitStatus::Done : verdict);
    std::fputs((options.json ? report_json(analysis, hashes, written, check, status)
                             : report_text(analysis, hashes, written, check))
                   .c_str(),
               stdout);
    return status;
}

int run(const Options& options)
{
    bus_image = large_buffer(kBusSize);
    rom_image = large_buffer(kMaxRomSize);
    if (!bus_image || !rom_image)
        return end_unwritten(options, ExitStatus::File,
                             "not enough memory to hold a dump; nothing was written",
                             "not enough memory to hold a dump", nullptr);
    const std::vector<const char*>& dumps = options.dumps;
    for (size_t i = 0; i < dumps.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (std::error_code error; std::filesystem::equivalent(dumps[k], dumps[i], error))
                return usage_error(options, std::string(dumps[k]) + " and " + dumps[i] +
                                                " are one file: give each dump once");
    static DirectRead record;
    const char* failing = nullptr;
    std::string problem;
    switch (load_dumps(dumps, record, &failing, &problem)) {
    case Loaded::NotADump:
        return refuse_subject(options, failing, ExitStatus::Unusable, "not a full dump: " + problem, nullptr);
    case Loaded::Noise:
        return refuse(options, ExitStatus::Unusable,
                      "they differ in more than one byte in 64, too many to be reads of one cartridge: "
                      "is it seated? clean the contacts and dump again",
                      nullptr);
    case Loaded::Whole:
        break;
    }
    Bus bus = bus_of_image(bus_image);
    DumpAnalysis analysis = analyse_dump(bus, options.map, options.size);
    DataLevels levels;
    note_levels(levels, bus_image, kBusSize);
    analysis.stuck_lines = stuck_data_lines(levels);
    // Bytes the dumps left open may be what the judgement stumbled on: say so, and what settles them.
    const std::string open_bytes =
        record.unsettled.count == 0 ? ""
                                 : "; the dumps differ in " + std::to_string(record.unsettled.count) +
                                       " bytes that no value settles, which may be why: dump again and add that dump";
    if (analysis.verdict == DumpVerdict::NotADump)
        return refuse(options, ExitStatus::Unusable, "not a full dump: " + analysis.problem + open_bytes, &analysis);
    if (analysis.verdict == DumpVerdict::Banked)
        return refuse(options, ExitStatus::Banked, title_text(analysis.header) + ": " + analysis.problem, &analysis);
    const bool verified = analysis.verdict == DumpVerdict::Verified;
    if (dumps.size() == 1)
        return write_game(options, bus, analysis, nullptr, verified ? ExitStatus::Done : ExitStatus::NotVerified);
    const ReadCheck check = dumps_check(record, int(dumps.size()));
    return write_game(options, bus, analysis, &check,
                      verified && check.unsettled.empty() ? ExitStatus::Done : ExitStatus::NotVerified);
}

// The cartridge read straight from the reader, which stays held until the run ends: a reader
// lost during the read leaves nothing written.
int run_direct(const Options& options, bool console)
{
    rom_image = large_buffer(kMaxRomSize);
    if (!rom_image)
        return end_unwritten(options, ExitStatus::File, "not enough memory to hold the ROM; nothing was written",
                             "not enough memory to hold the ROM", nullptr);
    static DirectRead read;
    DumpAnalysis analysis{};
    std::string problem;
    DirectOptions direct{options.map, options.size, console && !options.json};
    // A first read that is a known-good dump needs no second.
    if (!database.files.empty())
        direct.vouched = [](Bus& bus, const DumpAnalysis& taken) {
            extract_rom(bus, memory_maps[taken.map], taken.rom_size, rom_image);
            return known_good(hash_rom(rom_image, taken.rom_size), taken.rom_size);
        };
    const ExitStatus status = read_cartridge(options.drive, direct, read, analysis, &problem);
    switch (status) {
    case ExitStatus::Reader:
        return end_unwritten(options, status, problem + "; nothing was written", problem, nullptr);
    case ExitStatus::Unusable:
        return refuse(options, status, problem.empty() ? analysis.problem : problem, &analysis);
    case ExitStatus::Banked:
        return refuse(options, status, title_text(analysis.header) + ": " + analysis.problem, &analysis);
    default:
        break;
    }
    const ReadCheck check = read_check(read);
    return write_game(options, read.bus, analysis, &check, status);
}

} // namespace

int main(int argc, char** argv)
{
    const bool console = console_prepare();
    console_show_utf8();
    console_hold_at_exit();
    Options options;
    options.json = json_asked(argc, argv);
    const int status = parse_options(argc, argv, &options);
    if (status >= 0)
        return status;
    if (const int unread = load_databases(options, argv[0]); unread >= 0)
        return unread;
    return options.dumps.empty() ? run_direct(options, console) : run(options);
}
