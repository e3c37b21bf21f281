// sfc-rom: turns a whole dump (the 16 MiB bus image tavo writes), or the cartridge read straight
// from the reader, into the game file emulators load and its save file, with a report and a
// verdict. Its command line, its console and its exit statuses are here; the judgement and the
// report are the ROM layer's, the dumps' loading and the read from the reader the direct layer's,
// the set of files written the device layer's.
#include "dat.h"
#include "direct.h"
#include "report.h"

#include "cli.h"
#include "output.h"
#include "volume.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

// The cartridges in the cartridge's own slots, as the run took them (none for most cartridges).
std::vector<SlotTaken> slots_taken;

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
    const char* program = nullptr;  // the program's own path, whose folder may hold DAT files
    bool games = false;             // the files named are game files (or folders of them), not dumps
    std::vector<std::string> game_files;   // those, each folder's game files in its place
    bool rename = false;            // name each known-good game file after its DAT entry
};

// The memory maps --map takes, by the names their table gives them.
std::string map_choices()
{
    std::vector<const char*> names;
    for (const MemoryMap& map : memory_maps)
        names.push_back(map.name);
    return choice_list(names);
}

// map_choices for --help, broken into lines under the option's text so that none passes 79
// columns.
std::string help_map_choices()
{
    constexpr size_t kIndent = 21;
    constexpr size_t kWidth = 79;
    const std::string choices = map_choices();
    std::string lines;
    size_t column = kIndent;
    for (size_t at = 0; at < choices.size();) {
        const size_t end = std::min(choices.find(' ', at), choices.size());
        const std::string word = choices.substr(at, end - at);
        if (!lines.empty() && column + 1 + word.size() > kWidth) {
            lines += "\n" + std::string(kIndent, ' ');
            column = kIndent;
        } else if (!lines.empty()) {
            lines += ' ';
            ++column;
        }
        lines += word;
        column += word.size();
        at = end + 1;
    }
    return lines;
}

void print_help()
{
    console_printf(
        "usage: sfc-rom [options] DUMP [DUMP...]\n"
        "       sfc-rom [options] [--verify] [--drive DIR]\n"
        "       sfc-rom [options] [--rename] GAME|FOLDER [GAME|FOLDER...]\n"
        "\n"
        "Turns DUMP, a whole dump of a cartridge's 16 MiB address space (FULL_DUMP.SFC),\n"
        "into the game's ROM file and, when the cartridge keeps its saves in\n"
        "battery-backed RAM, the save file (.srm) beside it. Prints a report that ends\n"
        "in the checksum's verdict.\n"
        "Given up to seven dumps of one cartridge, compares them byte by byte: where\n"
        "they differ, the value that comes more often than any other wins if it comes\n"
        "in three dumps, or in half of them and two at the least; two dumps that differ\n"
        "leave those bytes unsettled, and a third dump settles them.\n"
        "A Sufami Turbo adapter's mini-cartridges and a BS-X cartridge's memory pack\n"
        "are written beside the game (-slot-a.st, -slot-b.st, -pack.bs).\n"
        "Without DUMP, reads the cartridge in the reader (found as tavo finds it)\n"
        "instead: only what the game needs, every byte of the ROM and battery RAM read\n"
        "twice, compared and mended, and read a third time where the checksum does not\n"
        "fit.\n"
        "Every *.dat file in the data folder ($XDG_DATA_HOME/tavo, or\n"
        "~/.local/share/tavo; on Windows %%APPDATA%%\\tavo and the program's own folder)\n"
        "is read as a database of known-good dumps: a ROM found there is verified\n"
        "whatever its checksum says, its files are named after the entry, and a read\n"
        "from the reader reads the ROM only once; an entry without a SHA-1 only names\n"
        "the game. With none read, the report says where DAT files go.\n"
        "Given game files (GAME: .sfc or .smc, a copier's header dropped and said) or\n"
        "folders of them (not their subfolders), checks each: header, map, checksum,\n"
        "hashes and the DATs' answer; one in full, several a line each and a summary\n"
        "(known-good, bad dump, not in the DAT, checksum wrong, unreadable). Nothing\n"
        "is read from the reader, and nothing written unless --rename.\n"
        "\n"
        "  -o, --output FILE  write the ROM to FILE (default: the game's title, made a\n"
        "                     safe file name, with .sfc, in the current directory)\n"
        "      --force        replace files that exist (otherwise nothing is\n"
        "                     overwritten)\n"
        "      --json         print the report (or why nothing was written) as one\n"
        "                     JSON object (--help and --version still print their\n"
        "                     text)\n"
        "      --map NAME     take this memory map instead of finding it: one of\n"
        "                     %s\n"
        "      --size SIZE    take this real ROM size instead of finding it: bytes, or\n"
        "                     with K or M for KiB or MiB (e.g. 3M, 1.5M, 1536K)\n"
        "      --verify       without DUMP: read everything twice (the default, still\n"
        "                     taken)\n"
        "      --drive DIR    without DUMP: use the reader's drive at DIR (a mount\n"
        "                     point, or E:) instead of looking for it\n"
        "      --picture FILE also write a picture of the bus to FILE (SVG), each 4 KiB\n"
        "                     coloured by what it shows: ROM, a mirror, battery RAM,\n"
        "                     open bus, other data\n"
        "      --dat FILE     look the ROM up in this DAT file (Logiqx XML or\n"
        "                     clrmamepro), a database of known-good dumps; may be given\n"
        "                     more than once, and then the DAT files in the data folder\n"
        "                     are not read\n"
        "      --no-dat       read no DAT file\n"
        "      --rename       with game files: name each known-good one after its DAT\n"
        "                     entry, in its own folder, never over another file\n"
        "      --help         print this help\n"
        "      --version      print the version\n"
        "\n"
        "Exit status (the helper programs' one table; these rows apply):\n"
        "  0  the ROM is a known-good dump, or the checksum verifies (game files: each\n"
        "     one)\n"
        "  1  it does not, or it fits two sizes the board leaves open and no known-good\n"
        "     dump names one, or bytes read from the reader never read the same three\n"
        "     times, or bytes the dumps differ in have no value that settles, or a\n"
        "     mini-cartridge's (.st) or memory pack's (.bs) file is proven by neither\n"
        "     two agreeing reads nor a known-good dump (the files are written all the\n"
        "     same; game files: one is in no DAT and its checksum does not fit)\n"
        "  2  usage error, or a file in the way (a device, FIFO or socket is never\n"
        "     replaced), or two files to write of one name, or a file to write that is\n"
        "     a DUMP or DAT file read (never replaced, even with --force), or a DUMP\n"
        "     missing, a directory, unreadable or named twice, or standard output\n"
        "     into one, or a DAT file given with --dat cannot be read or is none, or a\n"
        "     GAME or FOLDER missing, or a folder without game files\n"
        "  3  a DUMP is not a full dump, or the dumps differ too much to be one\n"
        "     cartridge's, or the cartridge shows no usable header, or its reads are\n"
        "     noise, or a game file is unreadable (a run of game files ends with the\n"
        "     gravest of their statuses)\n"
        "  4  a DUMP's ROM sits behind a chip that banks it (such a game is read\n"
        "     straight from the reader)\n"
        "  5  no reader, another program holds it, or it was lost during the read\n"
        "  6  the files could not be written, or the report could not be written to\n"
        "     standard output (a full disk, a closed pipe), the files written; a run\n"
        "     that ends otherwise keeps its status and says so too\n"
        "  7  interrupted while a chip was told what to show (put back as at\n"
        "     power-on)\n"
        "Only 0 and 1 (and 6 for a report alone) write anything: all the files, or\n"
        "none, and older files are replaced all or none. A read from the reader\n"
        "checks that its files can be written before it reads the cartridge.\n",
        help_map_choices().c_str());
}

// Set once standard output is found to go into a file the run reads: nothing is printed there.
bool output_into_input = false;

// With --json, the one JSON object of a run that wrote nothing.
int answer_unwritten(const Options& options, ExitStatus status, const std::string& reason,
                     const DumpAnalysis* analysis)
{
    if (options.json && !output_into_input)
        console_printf("%s", unwritten_json(status_code(status), reason, analysis).c_str());
    return status_code(status);
}

// Ends the run without writing anything: the reason on standard error in the helper programs'
// voice and, with --json, as the one JSON object (with the title and the chip of a banked ROM).
int end_unwritten(const Options& options, ExitStatus status, const std::string& reason,
                  const DumpAnalysis* analysis)
{
    say_problem(kProgram, reason, "nothing was written");
    return answer_unwritten(options, status, reason, analysis);
}

int usage_error(const Options& options, const std::string& what)
{
    usage_mistake(kProgram, what.c_str());
    return answer_unwritten(options, ExitStatus::Usage, what, nullptr);
}

enum { kForce = kFirstOwnOption, kJson, kMap, kSize, kVerify, kDrive, kPicture, kDat, kNoDat, kRename };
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
    {"rename", no_argument, nullptr, kRename},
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

// Whether the files named are game files to check rather than dumps of the bus: a folder among
// them, or a file of a game's size. Files of neither (a dump cut short) and names that are nothing
// yet leave the dumps' run to refuse them, as ever.
bool game_files_given(const std::vector<const char*>& paths)
{
    for (const char* path : paths) {
        uint64_t size = 0;
        const InputState state = host_input_state(path, &size);
        if (state == InputState::Directory || (state == InputState::File && game_file_size(size)))
            return true;
    }
    return false;
}

// Refuses the options that write or judge a dump's files, which a check of game files does
// neither of; -1 to go on.
int game_options_refused(const Options& options)
{
    const char* refused = options.output    ? "--output"
                          : options.picture ? "--picture"
                          : options.map >= 0 ? "--map"
                          : options.size    ? "--size"
                          : options.force   ? "--force"
                          : options.verify  ? "--verify"
                          : options.drive   ? "--drive"
                                            : nullptr;
    if (!refused)
        return -1;
    return usage_error(options, std::string(refused) +
                                    " is for a dump or a read from the reader; game files are only checked "
                                    "(and renamed with --rename)");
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
                return usage_error(*options, std::string("unknown map '") + optarg + "' (" + map_choices() + ")");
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
        case kRename:
            options->rename = true;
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
    options->dumps.assign(argv + optind, argv + argc);
    options->games = game_files_given(options->dumps);
    if (options->games)
        return game_options_refused(*options);
    if (options->rename)
        return usage_error(*options, "--rename is for game files, not for a dump or a read from the reader");
    if (optind == argc)
        return -1;
    if (argc - optind > kMostReads)
        return usage_error(*options, "at most " + std::to_string(kMostReads) + " DUMPs: '" + argv[optind + kMostReads] +
                                         "' is one too many");
    if (options->verify || options->drive)
        return usage_error(*options, "--verify and --drive are for a read from the reader, not for a DUMP");
    return -1;
}

// A file beside the ROM file: its path with the extension replaced by ending (or ending added):
// the save file's ".srm", a slot's "-slot-a.st".
std::string path_beside_rom(const std::string& rom_path, const char* ending)
{
    const size_t name = rom_path.find_last_of("/\\");
    const size_t start = name == std::string::npos ? 0 : name + 1;
    const size_t dot = rom_path.rfind('.');
    if (dot != std::string::npos && dot > start)
        return rom_path.substr(0, dot) + ending;
    return rom_path + ending;
}

// Refuses what subject names: nothing was written.
int refuse_subject(const Options& options, const std::string& subject, ExitStatus status,
                   const std::string& message, const DumpAnalysis* analysis)
{
    return end_unwritten(options, status, subject + ": " + message, analysis);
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

// The DAT files read so far, from the command line or the data folders: never written over.
std::vector<std::string> dats_read;

// A file the run reads, and what it is, for messages: a dump, or a DAT file.
struct Input {
    const char* what;
    const char* path;
};

// Every file the run reads, known so far: the dumps or the game files, and the DAT files read (or,
// before they are, those named).
std::vector<Input> inputs_of(const Options& options)
{
    std::vector<Input> inputs;
    for (const std::string& game : options.game_files)
        inputs.push_back({"game file", game.c_str()});
    if (!options.games)
        for (const char* dump : options.dumps)
            inputs.push_back({"dump", dump});
    if (dats_read.empty())
        for (const char* dat : options.dats)
            inputs.push_back({"DAT file", dat});
    for (const std::string& dat : dats_read)
        inputs.push_back({"DAT file", dat.c_str()});
    return inputs;
}

// Checks the run's outputs before anything is read from the reader or written: no input named
// twice, no output one of the inputs or of the other outputs, --force or not, and nothing in the
// way of any. Done, or the status the run ends with, with why.
ExitStatus outputs_refused(const Options& options, const std::vector<Output>& outputs, std::string* why)
{
    std::vector<SetFile> set;
    for (const Output& output : outputs)
        set.push_back({output.path.c_str(), output.data, int32_t(output.length)});
    const std::vector<Input> inputs = inputs_of(options);
    std::vector<const char*> input_paths;
    for (const Input& input : inputs)
        input_paths.push_back(input.path);
    const SetCheck refused = check_file_set(set.data(), int(set.size()), input_paths, options.force);
    const std::string path = refused.file >= 0 && refused.refusal != SetRefusal::InputTwice
                                 ? outputs[size_t(refused.file)].path
                                 : "";
    switch (refused.refusal) {
    case SetRefusal::InputTwice: {
        const Input& input = inputs[size_t(refused.file)];
        const Input& earlier = inputs[size_t(refused.other)];
        const std::string each = std::string(input.what) == earlier.what ? input.what : "file";
        *why = std::string(earlier.path) + " and " + input.path + " are one file: give each " + each + " once";
        return ExitStatus::Usage;
    }
    case SetRefusal::Stdout: {
        output_into_input = true;
        const Input& input = inputs[size_t(refused.other)];
        *why = stdout_is_input_words(std::string("the ") + input.what, input.path);
        return ExitStatus::Usage;
    }
    case SetRefusal::Input: {
        const Output& output = outputs[size_t(refused.file)];
        const Input& input = inputs[size_t(refused.other)];
        *why = std::string("the ") + output.what + " " + output.path + " would be the " + input.what + " " +
               input.path + ", which is read, never replaced: give the " + output.what + " another name";
        return ExitStatus::Usage;
    }
    case SetRefusal::SameFile: {
        const Output& output = outputs[size_t(refused.file)];
        const Output& other = outputs[size_t(refused.other)];
        *why = std::string("the ") + output.what + " " + output.path + " would be the " + other.what + " " +
               other.path + ": give one of them another name";
        return ExitStatus::Usage;
    }
    case SetRefusal::NotAFile:
        *why = path + ": " + kNotAFile + "; give a file's name";
        return ExitStatus::Usage;
    case SetRefusal::Exists:
        *why = output_exists_words(path);
        return ExitStatus::Usage;
    case SetRefusal::CannotLook:
        *why = cannot_write_words(path, host_last_error());
        return ExitStatus::File;
    case SetRefusal::None:
        break;
    }
    return ExitStatus::Done;
}

// The outputs named on the command line (-o, --picture), known before anything is read.
std::vector<Output> named_outputs(const Options& options)
{
    std::vector<Output> named;
    if (options.output)
        named.push_back({"ROM file", options.output, nullptr, 0});
    if (options.picture)
        named.push_back({"picture", options.picture, nullptr, 0});
    return named;
}

// Reads the DAT files given, or else those in the data folders unless none are wanted, keeping
// only the entries that can answer for the ROM wanted when it is known; -1 to go on, or the exit
// status of a file given that is no DAT, named with why. A file of the data folders that is no
// DAT is named on standard error and passed over: it would otherwise stop every run. The folders
// are kept, for the report to say where DAT files go when none was read.
int load_databases(const Options& options, std::optional<DatWanted> wanted)
{
    std::vector<std::string> files(options.dats.begin(), options.dats.end());
    const bool given = !files.empty();
    if (!given && !options.no_dat) {
        database.folders = dat_folders(dat_environment(options.program));
        files = dat_files_in(database.folders);
    }
    database.wanted = wanted;
    for (const std::string& file : files) {
        std::string problem;
        if (load_dat(file, &database, &problem))
            continue;
        if (given)
            return end_unwritten(options, ExitStatus::Usage, file + ": " + problem, nullptr);
        say_problem(kProgram, file + ": " + problem, "not read; the run goes on without it");
    }
    dats_read = files;
    return -1;
}

// Whether the ROM is a known-good dump of a database read.
bool known_good(const RomHashes& hashes, uint32_t rom_size)
{
    return match_dat(database, rom_size, hashes).answer == DatAnswer::known_good;
}

// The files of the cartridges in the slots taken, out of the bus, named after the ROM file with
// the slot's ending, with their hashes and the databases' answer; their bytes in images, one each.
std::vector<SlotReport> slot_files(Bus& bus, const std::string& rom_path, std::vector<std::vector<uint8_t>>& images)
{
    std::vector<SlotReport> slots;
    for (const SlotTaken& taken : slots_taken) {
        SlotReport slot;
        slot.taken = taken;
        std::vector<uint8_t>& image = images.emplace_back(taken.size.size);
        if (taken.size.size) {
            extract_slot(bus, taken.slot, taken.size.size, image.data());
            slot.hashes = hash_rom(image.data(), taken.size.size);
            slot.database = database_verdict(database, taken.size.size, slot.hashes);
            slot.path = path_beside_rom(rom_path, taken.slot.suffix);
        }
        slots.push_back(slot);
    }
    return slots;
}

// The JSON report with the slots' array added as its last member, where the cartridge has slots.
std::string with_slots_json(const std::string& report, const std::vector<SlotReport>& slots)
{
    if (slots.empty())
        return report;
    // The report is one object on one line: its closing brace is the last but its newline.
    return report.substr(0, report.size() - 2) + ",\"slots\":" + slots_json(slots) + "}\n";
}

// Writes the game file and its save file out of the judged bus as a set, and prints the report;
// check holds what the reads straight from the reader, or several dumps, showed (nullptr for one
// dump file).
int write_game(const Options& options, Bus& bus, DumpAnalysis& analysis, const ReadCheck* check)
{
    const MemoryMap& map = memory_maps[analysis.map];
    const BusWindow& ram_window = save_ram_window(analysis.header, map);
    const bool doubt = analysis.verdict == DumpVerdict::SizeInDoubt;
    // A dump's ROM is known before the databases are read: they keep only what can answer for it,
    // unless its size is in doubt, when either size may be the one they know.
    extract_rom(bus, map, analysis.rom_size, rom_image);
    RomHashes hashes = hash_rom(rom_image, analysis.rom_size);
    if (!options.dumps.empty()) {
        // The slots' cartridges are looked up too: then every entry is kept.
        const std::optional<DatWanted> wanted =
            doubt || !slots_taken.empty() ? std::nullopt
                                          : std::optional<DatWanted>(DatWanted{analysis.rom_size, hashes.crc32});
        if (const int unread = load_databases(options, wanted); unread >= 0)
            return unread;
    }
    // A known-good dump of the other size settles the doubt.
    if (doubt && !known_good(hashes, analysis.rom_size)) {
        extract_rom(bus, map, analysis.other_rom_size, rom_image);
        const RomHashes other = hash_rom(rom_image, analysis.other_rom_size);
        if (known_good(other, analysis.other_rom_size)) {
            std::swap(analysis.rom_size, analysis.other_rom_size);
            hashes = other;
        } else {
            extract_rom(bus, map, analysis.rom_size, rom_image);
        }
    }
    extract_save_ram(bus, ram_window, analysis.save_ram_size, save_ram);
    WrittenFiles written;
    written.database = database_verdict(database, analysis.rom_size, hashes);
    // A known-good dump is named as the database names it; any other after its own title, or its
    // CRC32 where the title was read wrong.
    const std::string& entry = written.database.known_good;
    written.rom_path = options.output ? options.output
                       : entry.empty() ? game_file_name(analysis, check, hashes.crc32, ".sfc")
                                       : file_name_for_title(entry, ".sfc");
    std::vector<Output> outputs = {{"ROM file", written.rom_path, rom_image, analysis.rom_size}};
    // The save file passes sfc-save's checks: where no RAM answers, none is written.
    const SaveRamShows shows = analysis.save_ram_size ? judge_save_ram(bus, map, header_rom_size(analysis.header), ram_window,
                                                                       analysis.save_ram_size, save_ram)
                                                      : SaveRamShows::Ram;
    if (bus_failed(bus)) {
        return end_unwritten(options, ExitStatus::Reader, reader_lost_words("the cartridge"), nullptr);
    }
    written.save_problem = save_ram_problem(shows, ram_window, save_ram[0]);
    if (analysis.save_ram_size && (shows == SaveRamShows::Ram || shows == SaveRamShows::OneValue)) {
        written.save_path = path_beside_rom(written.rom_path, ".srm");
        outputs.push_back({"save file", written.save_path, save_ram, analysis.save_ram_size});
    }
    std::vector<std::vector<uint8_t>> slot_images;
    const std::vector<SlotReport> slots = slot_files(bus, written.rom_path, slot_images);
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].path.empty())
            outputs.push_back({slots[i].taken.slot.mini_cartridge ? "mini-cartridge file" : "memory pack file",
                               slots[i].path, slot_images[i].data(), uint32_t(slot_images[i].size())});
    std::string svg;
    if (options.picture) {
        svg = bus_picture_svg(bus_picture(bus, analysis, check));
        written.picture_path = options.picture;
        outputs.push_back({"picture", written.picture_path, reinterpret_cast<const uint8_t*>(svg.data()),
                           uint32_t(svg.size())});
    }
    std::vector<SetFile> set;
    for (const Output& output : outputs)
        set.push_back({output.path.c_str(), output.data, int32_t(output.length)});
    std::string why;
    if (const ExitStatus refused = outputs_refused(options, outputs, &why); refused != ExitStatus::Done)
        return end_unwritten(options, refused, why, nullptr);
    if (const int failed = write_file_set(set.data(), int(set.size()), options.force); failed >= 0) {
        return end_unwritten(options, ExitStatus::File,
                             cannot_write_words(outputs[size_t(failed)].path, host_last_error()), nullptr);
    }

    const bool unsettled = check && check->unsettled_bytes != 0;
    // A save of one value throughout may be no RAM's at all: never vouched for.
    const ExitStatus judged = verdict_status(analysis.verdict, unsettled, !entry.empty());
    const bool slot_unproven = std::any_of(slots.begin(), slots.end(), [](const SlotReport& slot) {
        return slot.taken.size.size && !slot_verified(slot);
    });
    const int status = status_code(judged == ExitStatus::Done && ((!written.save_path.empty() &&
                                                                    shows == SaveRamShows::OneValue) ||
                                                                   slot_unproven)
                                       ? ExitStatus::NotVerified
                                       : judged);
    console_printf("%s", (options.json ? with_slots_json(report_json(analysis, hashes, written, check, status), slots)
                                       : report_text(analysis, hashes, written, check) + slots_text(slots))
                             .c_str());
    return status;
}

int run(const Options& options)
{
    bus_image = large_buffer(kBusSize);
    rom_image = large_buffer(kMaxRomSize);
    if (!bus_image || !rom_image)
        return end_unwritten(options, ExitStatus::File,
                             "not enough memory to hold a dump; close other programs and try again", nullptr);
    const std::vector<const char*>& dumps = options.dumps;
    // A name mistyped, or a folder given, is a mistake on the command line, not a dump that fails.
    for (const char* dump : dumps)
        if (const InputFile input = look_at_input(dump); !input.problem.empty())
            return end_unwritten(options, ExitStatus::Usage, input.problem, nullptr);
    std::string why;
    if (const ExitStatus refused = outputs_refused(options, named_outputs(options), &why); refused != ExitStatus::Done)
        return end_unwritten(options, refused, why, nullptr);
    static DirectRead record;
    const DumpsLoad load = load_dumps(dumps, bus_image, record);
    switch (load.result) {
    case DumpsLoaded::NotADump:
        return refuse_subject(options, load.dump, ExitStatus::Unusable, "not a full dump: " + load.problem, nullptr);
    case DumpsLoaded::Noise:
        return refuse(options, ExitStatus::Unusable,
                      "they differ in more than one byte in 64, too many to be reads of one cartridge: "
                      "is it seated? clean the contacts and dump again",
                      nullptr);
    case DumpsLoaded::Whole:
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
    switch (const ExitStatus status = verdict_status(analysis.verdict, record.unsettled.count != 0, false)) {
    case ExitStatus::Unusable:
        return refuse(options, status, "not a full dump: " + analysis.problem + open_bytes, &analysis);
    case ExitStatus::Banked:
        return refuse(options, status, title_text(analysis.header) + ": " + analysis.problem, &analysis);
    default:
        break;
    }
    slots_taken = take_slots(record, bus, analysis, int(dumps.size()));
    if (dumps.size() == 1)
        return write_game(options, bus, analysis, nullptr);
    const ReadCheck check = dumps_check(record, int(dumps.size()));
    return write_game(options, bus, analysis, &check);
}

// Whether a file at path could be made, with its room set aside: the folder takes new files, is
// not the reader's own drive, and has the room. Nothing is left behind. Why not names the file as
// shown (cannot_write_words').
bool folder_takes(const std::string& path, int64_t room, std::string* why, const std::string& shown = "")
{
    OutputFile probe;
    if (output_open(probe, path.c_str()) && output_reserve(probe, room)) {
        output_abandon(probe);
        return true;
    }
    *why = cannot_write_words(path, host_last_error(), shown);
    return false;
}

// What a direct read can know of its files before the first read of the cartridge, checked as tavo
// checks its image: the names given (-o, --picture) neither one file, nor a DAT file read, nor in
// the way, and each folder able to take its file, with room for the largest ROM and save. The
// names made from the title are checked again once it is known. Nothing, or how the run ends, with why.
std::optional<ExitStatus> outputs_possible(const Options& options, std::string* why)
{
    if (const ExitStatus refused = outputs_refused(options, named_outputs(options), why); refused != ExitStatus::Done)
        return refused;
    // Before the title is read the game's files have no name: the folder is what is tried, and said.
    const std::string rom = options.output ? options.output : "game.sfc";
    const std::string shown = options.output ? "" : "the game's files in this folder";
    if (!folder_takes(rom, int64_t(kMaxRomSize) + kMaxSaveRamSize, why, shown) ||
        (options.picture && !folder_takes(options.picture, 0, why)))
        return ExitStatus::File;
    return std::nullopt;
}

// The cartridge read straight from the reader, which stays held until the run ends: a reader
// lost during the read leaves nothing written.
int run_direct(const Options& options, bool console)
{
    rom_image = large_buffer(kMaxRomSize);
    if (!rom_image)
        return end_unwritten(options, ExitStatus::File,
                             "not enough memory to hold the ROM; close other programs and try again", nullptr);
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
    direct.before_read = [&options](std::string* why) { return outputs_possible(options, why); };
    const ExitStatus status = read_cartridge(options.drive, direct, read, analysis, &problem);
    if (!status_writes(status)) {
        // The cartridge's own faults are told with what the judgement saw of it.
        if (status == ExitStatus::Unusable)
            return refuse(options, status, problem.empty() ? analysis.problem : problem, &analysis);
        if (status == ExitStatus::Banked)
            return refuse(options, status, title_text(analysis.header) + ": " + analysis.problem, &analysis);
        return end_unwritten(options, status, problem, nullptr);
    }
    slots_taken = take_slots(read, read.bus, analysis, 0);
    const ReadCheck check = read_check(read);
    return write_game(options, read.bus, analysis, &check);
}

// The game file's own extension in lower case (a file with a copier's header keeps .smc), or .sfc.
std::string game_extension(const std::string& path)
{
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (name != std::string::npos && dot < name))
        return ".sfc";
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

// Names a known-good game file after its DAT entry, in its own folder, never over another file:
// one already named so is left, and a name another file has is said and left.
void rename_game(GameReport& game)
{
    const size_t slash = game.path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : game.path.substr(0, slash + 1);
    const std::string name = file_name_for_title(game.database.known_good, game_extension(game.path).c_str());
    if (host_same_name(game.path.c_str() + folder.size(), name.c_str()))
        return;
    const std::string target = folder + name;
    if (host_path_state(target.c_str()) != PathState::Free) {
        game.left = "not renamed, another file's name: " + name;
        return;
    }
    if (!host_place_file(game.path.c_str(), target.c_str(), false)) {
        game.left = "not renamed, " + std::string(host_last_error()) + ": " + name;
        return;
    }
    game.renamed = target;
}

// Checks one game file: read, judged on its own bytes, looked up in the DATs read.
GameReport check_game(const std::string& path, uint8_t* buffer)
{
    GameReport game;
    game.path = path;
    const GameFile file = read_game_file(path.c_str(), buffer);
    if (file.result != GameFileRead::Game) {
        game.problem = file.problem;
        return game;
    }
    game.copier_header = file.game.copier_header;
    game.size = file.game.size;
    game.judgement = judge_game(file.game.bytes, file.game.size);
    game.hashes = hash_rom(file.game.bytes, file.game.size);
    game.database = database_verdict(database, file.game.size, game.hashes);
    return game;
}

// Checks the game files named, and those in the folders named: one in full, several a line each
// as each is checked and a summary. Nothing is read from the reader, nothing written unless
// --rename renames. Ends with the gravest status of any.
int check_games(Options& options)
{
    std::vector<std::string>& paths = options.game_files;
    for (const char* named : options.dumps) {
        uint64_t size = 0;
        if (host_input_state(named, &size) == InputState::Directory) {
            const std::vector<std::string> found = game_files_in(named);
            if (found.empty())
                return end_unwritten(options, ExitStatus::Usage,
                                     std::string(named) + " holds no game files (.sfc or .smc)", nullptr);
            paths.insert(paths.end(), found.begin(), found.end());
        } else if (const InputFile input = look_at_input(named); !input.problem.empty()) {
            return end_unwritten(options, ExitStatus::Usage, input.problem, nullptr);
        } else {
            paths.push_back(named);
        }
    }
    // A game named twice, or named and in a folder named, or standard output into one.
    std::string why;
    if (const ExitStatus refused = outputs_refused(options, {}, &why); refused != ExitStatus::Done)
        return end_unwritten(options, refused, why, nullptr);
    if (const int unread = load_databases(options, std::nullopt); unread >= 0)
        return unread;
    uint8_t* buffer = large_buffer(kGameFileBuffer);
    if (!buffer)
        return end_unwritten(options, ExitStatus::File,
                             "not enough memory to hold a game; close other programs and try again", nullptr);
    const bool lines = paths.size() > 1 && !options.json;
    std::vector<GameReport> games;
    ExitStatus status = ExitStatus::Done;
    for (const std::string& path : paths) {
        GameReport game = check_game(path, buffer);
        // One file that is no game is refused, as a dump that is none is.
        if (paths.size() == 1 && game_kind(game) == GameKind::Unreadable)
            return refuse_subject(options, path, ExitStatus::Unusable, game_problem(game), nullptr);
        if (options.rename && game_kind(game) == GameKind::KnownGood)
            rename_game(game);
        status = std::max(status, game_file_status(game_kind(game) != GameKind::Unreadable,
                                                   game.judgement.checksum_fits, !game.database.known_good.empty()));
        if (lines)
            console_printf("%s", game_line(game).c_str());
        games.push_back(game);
    }
    if (options.json)
        console_printf("%s", games_json(games, status_code(status)).c_str());
    else if (lines)
        console_printf("%s", games_summary(games, !database.files.empty()).c_str());
    else
        console_printf("%s", game_text(games[0]).c_str());
    return status_code(status);
}

// The whole run, once the console is ready; returns the status to end with.
int sfc_rom(int argc, char** argv, bool console)
{
    Options options;
    options.json = json_asked(argc, argv);
    const int status = parse_options(argc, argv, &options);
    if (status >= 0)
        return status;
    options.program = argv[0];
    if (options.games)
        return check_games(options);
    if (!options.dumps.empty())
        return run(options);
    // The read from the reader asks the databases after its first read, so they are read whole
    // before it; a dump's run reads them once its ROM is known.
    if (const int unread = load_databases(options, std::nullopt); unread >= 0)
        return unread;
    return run_direct(options, console);
}

} // namespace

int main(int argc, char** argv)
{
    const bool console = console_prepare();
    console_show_utf8();
    console_hold_at_exit();
    // A report is checked, not lost: a closed output ends nothing before the files are in place.
    host_survive_closed_output();
    return end_program(kProgram, sfc_rom(argc, argv, console));
}
