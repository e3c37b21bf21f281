// sfc-rom: turns a whole dump (the 16 MiB bus image tavo writes), or the cartridge read straight
// from the reader, into the game file emulators load and its save file, with a report and a
// verdict. Its command line, and the program's file I/O, are here; the judgement and the report
// are the ROM layer's, the read from the reader the direct layer's.
#include "direct.h"

#include "cli.h"
#include "output.h"
#include "volume.h"

#include <cstdio>
#include <filesystem>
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
    const char* picture = nullptr;
    bool force = false;
    bool json = false;
    int map = -1;
    uint32_t size = 0;
    bool verify = false;            // without a dump: read everything twice
    const char* drive = nullptr;    // without a dump: the reader's drive, instead of looking for it
};

void print_help()
{
    std::printf(
        "usage: sfc-rom [options] DUMP\n"
        "       sfc-rom [options] [--verify] [--drive DIR]\n"
        "\n"
        "Turns DUMP, a whole dump of a cartridge's 16 MiB address space (FULL_DUMP.SFC), into\n"
        "the game's ROM file and, when the cartridge keeps its saves in battery-backed RAM, the\n"
        "save file (.srm) beside it. Prints a report that ends in the checksum's verdict.\n"
        "Without DUMP, reads the cartridge in the reader (found as tavo finds it) instead: only\n"
        "what the game needs, read again and mended where the checksum fails; the battery RAM\n"
        "is always read twice.\n"
        "\n"
        "  -o, --output FILE  write the ROM to FILE (default: the game's title, made a safe\n"
        "                     file name, with .sfc, in the current directory)\n"
        "      --force        replace files that exist (otherwise nothing is overwritten)\n"
        "      --json         print the report (or why nothing was written) as one JSON object\n"
        "      --map NAME     take this memory map instead of finding it: LoROM, HiROM, ExHiROM\n"
        "      --size SIZE    take this real ROM size instead of finding it: bytes, or with K\n"
        "                     or M for KiB or MiB (e.g. 3M, 1.5M, 1536K)\n"
        "      --verify       without DUMP: read everything twice whatever the checksum says\n"
        "      --drive DIR    without DUMP: use the reader's drive at DIR (a mount point, or E:)\n"
        "                     instead of looking for it\n"
        "      --picture FILE also write a picture of the bus to FILE (SVG), each 4 KiB coloured\n"
        "                     by what it shows: ROM, a mirror, battery RAM, open bus, other data\n"
        "      --help         print this help\n"
        "      --version      print the version\n"
        "\n"
        "Exit status (the helper programs' one table; these rows apply): 0 the checksum\n"
        "verifies; 1 it does not, or bytes read from the reader never read the same three\n"
        "times (the files are written all the same); 2 usage error, or a file in the way, or\n"
        "two files to write of one name; 3 DUMP is not a full dump, or the cartridge shows no\n"
        "usable header; 4 the ROM sits behind a chip that banks it; 5 no reader, another\n"
        "program holds it, or it was lost during the read; 6 the files could not be written.\n"
        "Only 0 and 1 write anything: all the files, or none.\n");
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

enum { kForce = kFirstOwnOption, kJson, kMap, kSize, kVerify, kDrive, kPicture };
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
        case kDrive:
            if (!*optarg)
                return usage_error(*options, "--drive needs a drive");
            options->drive = optarg;
            break;
        default:
            return usage_error(*options, refused_option(code, argv));
        }
    }
    if (optind == argc)
        return -1;
    if (argc - optind > 1)
        return usage_error(*options, std::string("one DUMP only: '") + argv[optind + 1] + "' is one too many");
    if (options->verify || options->drive)
        return usage_error(*options, "--verify and --drive are for a read from the reader, not for a DUMP");
    options->dump = argv[optind];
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

// Whether two names of files in one directory would be one file: Windows compares names without
// regard to case and drops trailing dots and spaces, and so may a disk on Linux (FAT, casefold).
bool same_file_name(const std::string& a, const std::string& b)
{
    const auto kept = [](const std::string& name) {
        const size_t end = name.find_last_not_of(". ");
        return end == std::string::npos ? 0 : end + 1;
    };
    const size_t length = kept(a);
    if (length != kept(b))
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 'a' + 'A') : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 'a' + 'A') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Whether two files a run writes would be one: the same name as same_file_name compares them, in
// one directory however each path reaches it ("out", "./out", a link to out). Where a directory
// cannot be looked at, its paths are compared as names are.
bool same_file(const std::string& a, const std::string& b)
{
    const size_t a_name = a.find_last_of("/\\") + 1;
    const size_t b_name = b.find_last_of("/\\") + 1;
    if (!same_file_name(a.substr(a_name), b.substr(b_name)))
        return false;
    const std::string a_directory = a_name ? a.substr(0, a_name) : ".";
    const std::string b_directory = b_name ? b.substr(0, b_name) : ".";
    std::error_code error;
    return std::filesystem::equivalent(a_directory, b_directory, error) ||
           (error && same_file_name(a_directory, b_directory));
}

// Reads the whole dump into bus_image; false with the reason when it is not exactly one. The
// dump is the user's own input, so a link to it is followed (only files we write never are).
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
    if (status.type() != std::filesystem::file_type::regular) {
        *problem = error ? error.message() : "not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size != kBusSize) {
        *problem = std::to_string(size) + " bytes, where a full dump holds the whole address space: " +
                   std::to_string(kBusSize) + " bytes";
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    bool whole = false;
    if (file) {
        // Straight into the buffer: no copy through the stream's own.
        std::setvbuf(file, nullptr, _IONBF, 0);
        whole = std::fread(bus_image, 1, kBusSize, file) == kBusSize && std::fgetc(file) == EOF;
        std::fclose(file);
    }
    if (!whole) {
        *problem = "cannot be read whole, or is not " + std::to_string(kBusSize) + " bytes long";
        return false;
    }
    return true;
}

// Refuses the dump, or the cartridge in the reader: nothing was written.
int refuse(const Options& options, ExitStatus status, const std::string& message, const DumpAnalysis* analysis)
{
    const std::string subject = options.dump ? options.dump : "the cartridge in the reader";
    return end_unwritten(options, status, subject + ": " + message + "; nothing was written", message, analysis);
}

struct Output {
    const char* what;   // "ROM file", for messages
    std::string path;
    const uint8_t* data;
    uint32_t length;
};

// Writes the files of one run as a set: each into a temporary file beside its name, all put in
// place only once all are whole, and those already placed removed again if a later one cannot be
// (an interrupted run removes them too). Returns success, or the path that failed in *failed.
bool write_set(const std::vector<Output>& outputs, bool replace, std::string* failed)
{
    OutputFile files[3];
    size_t ready = 0;
    while (ready < outputs.size() && output_open(files[ready], outputs[ready].path.c_str()) &&
           output_write(files[ready], outputs[ready].data, int32_t(outputs[ready].length)))
        ++ready;
    size_t placed = 0;
    if (ready == outputs.size())
        while (placed < ready && output_commit(files[placed], replace))
            host_remove_on_interrupt(files[placed++].path);
    for (size_t k = 0; k < placed; ++k)
        host_keep_on_interrupt(files[k].path);
    if (placed == outputs.size())
        return true;
    // The failed output removed its own temporary file; the others go with it.
    const size_t failing = ready < outputs.size() ? ready : placed;
    *failed = outputs[failing].path;
    for (size_t k = 0; k < ready; ++k) {
        if (k < placed)
            output_withdraw(files[k]);
        else if (k != failing)
            output_abandon(files[k]);
    }
    return false;
}

// Writes the game file and its save file out of the judged bus as a set, and prints the report;
// check holds what a read straight from the reader showed (nullptr for a dump file).
int write_game(const Options& options, Bus& bus, const DumpAnalysis& analysis, const ReadCheck* check,
               ExitStatus verdict)
{
    const MemoryMap& map = memory_maps[analysis.map];
    extract_rom(bus, map, analysis.rom_size, rom_image);
    extract_save_ram(bus, map, analysis.save_ram_size, save_ram);

    WrittenFiles written;
    written.rom_path = options.output ? options.output
                                      : file_name_for_title(title_text(analysis.header), ".sfc");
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
            if (same_file(outputs[i].path, outputs[k].path))
                return usage_error(options, std::string("the ") + outputs[i].what + " " + outputs[i].path +
                                                " would be the " + outputs[k].what + " " + outputs[k].path +
                                                ": give one of them another name");
    for (const Output& output : outputs) {
        const PathState state = options.force ? PathState::Free : host_path_state(output.path.c_str());
        if (state == PathState::Taken)
            return usage_error(options, output.path + " exists; --force replaces it (nothing was written)");
        if (state == PathState::CannotLook) {
            const std::string reason = "cannot look at " + output.path + ": " + host_last_error();
            return end_unwritten(options, ExitStatus::File, reason + "; nothing was written", reason, nullptr);
        }
    }
    std::string failed;
    if (!write_set(outputs, options.force, &failed)) {
        const std::string reason = "could not write " + failed + ": " + host_last_error();
        return end_unwritten(options, ExitStatus::File, reason + "; nothing was written", reason, nullptr);
    }

    const RomHashes hashes = hash_rom(rom_image, analysis.rom_size);
    const int status = status_code(verdict);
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
    std::string problem;
    if (!load_dump(options.dump, &problem))
        return refuse(options, ExitStatus::Unusable, "not a full dump: " + problem, nullptr);
    Bus bus = bus_of_image(bus_image);
    const DumpAnalysis analysis = analyse_dump(bus, options.map, options.size);
    if (analysis.verdict == DumpVerdict::NotADump)
        return refuse(options, ExitStatus::Unusable, "not a full dump: " + analysis.problem, &analysis);
    if (analysis.verdict == DumpVerdict::Banked)
        return refuse(options, ExitStatus::Banked, title_text(analysis.header) + ": " + analysis.problem, &analysis);
    return write_game(options, bus, analysis, nullptr,
                      analysis.verdict == DumpVerdict::Verified ? ExitStatus::Done : ExitStatus::NotVerified);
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
    const DirectOptions direct{options.map, options.size, options.verify, console && !options.json};
    const ExitStatus status = read_cartridge(options.drive, direct, read, analysis, &problem);
    switch (status) {
    case ExitStatus::Reader:
        return end_unwritten(options, status, problem + "; nothing was written", problem, nullptr);
    case ExitStatus::Unusable:
        return refuse(options, status, analysis.problem, &analysis);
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
    Options options;
    options.json = json_asked(argc, argv);
    const int status = parse_options(argc, argv, &options);
    if (status >= 0)
        return status;
    return options.dump ? run(options) : run_direct(options, console);
}
