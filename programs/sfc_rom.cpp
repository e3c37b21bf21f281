// sfc-rom: turns a whole dump (the 16 MiB bus image tavo writes), or the cartridge read straight
// from the reader, into the game file emulators load and its save file, with a report and a
// verdict. Its command line, its console and its exit statuses are here; the run itself, what
// makes the game's files and checks game files, is its library's (game_files.h), and the report's
// words the report layer's.
#include "game_files.h"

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

// The command line: the run's choices, and how the program answers.
struct Options : RunChoice {
    bool json = false;
    bool verify = false;            // without a dump: read everything twice, as is done anyway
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

// With json, the one JSON object of a run that wrote nothing.
int answer_unwritten(bool json, ExitStatus status, const std::string& reason, const DumpAnalysis* analysis)
{
    if (json)
        console_printf("%s", unwritten_json(status_code(status), reason, analysis).c_str());
    return status_code(status);
}

// Ends the run without writing anything: the reason on standard error in the helper programs'
// voice and, with --json, as the one JSON object (with the title and the chip of a banked ROM),
// unless standard output goes into a file the run reads.
int end_unwritten(const Options& options, const RomRun& run, ExitStatus status, const std::string& reason,
                  const DumpAnalysis* analysis)
{
    say_problem(kProgram, reason, "nothing was written");
    return answer_unwritten(options.json && !run.stdout_into_input, status, reason, analysis);
}

int usage_error(const Options& options, const std::string& what)
{
    usage_mistake(kProgram, what.c_str());
    return answer_unwritten(options.json, ExitStatus::Usage, what, nullptr);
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
        const InputFile input = look_at_input(path);
        if (input.state == InputState::Directory || (input.state == InputState::File && game_file_size(input.size)))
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
            options->dats.named.push_back(optarg);
            break;
        case kNoDat:
            options->dats.none = true;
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
    if (options->dats.none && !options->dats.named.empty())
        return usage_error(*options, "--no-dat reads no DAT file: give it or --dat, not both");
    options->dumps.assign(argv + optind, argv + argc);
    options->games = game_files_given(options->dumps);
    if (options->games)
        return game_options_refused(*options);
    if (options->rename)
        return usage_error(*options, "--rename is for game files, not for a dump or a read from the reader");
    if (optind == argc)
        return -1;
    if (argc - optind > kMostDumps)
        return usage_error(*options, "at most " + std::to_string(kMostDumps) + " DUMPs: '" + argv[optind + kMostDumps] +
                                         "' is one too many");
    if (options->verify || options->drive)
        return usage_error(*options, "--verify and --drive are for a read from the reader, not for a DUMP");
    return -1;
}

// The JSON report with the slots' array added as its last member, where the cartridge has slots.
std::string with_slots_json(const std::string& report, const std::vector<SlotReport>& slots)
{
    if (slots.empty())
        return report;
    // The report is one object on one line: its closing brace is the last but its newline.
    return report.substr(0, report.size() - 2) + ",\"slots\":" + slots_json(slots) + "}\n";
}

// Names on standard error the DAT files of the data folders that are no DAT: the run goes on.
void say_passed_over(const std::vector<std::string>& passed_over)
{
    for (const std::string& file : passed_over)
        say_problem(kProgram, file, "not read; the run goes on without it");
}

// Prints what a run that makes a game's files came to: the report on the files written, or why
// nothing was; returns the status it ends with.
int answer_game(const Options& options, const RomRun& run, const GameRun& game)
{
    say_passed_over(game.dats_passed_over);
    if (!status_writes(game.status))
        return end_unwritten(options, run, game.status, game.why, game.analysed ? &game.analysis : nullptr);
    const ReadCheck* check = game.checked ? &game.check : nullptr;
    const int status = status_code(game.status);
    console_printf("%s", (options.json ? with_slots_json(report_json(game.analysis, game.hashes, game.written, check,
                                                                     status),
                                                         game.slots)
                                       : report_text(game.analysis, game.hashes, game.written, check) +
                                             slots_text(game.slots))
                             .c_str());
    return status;
}

// Checks the game files named, and those in the folders named: one in full, several a line each
// as each is checked and a summary. Nothing is read from the reader, nothing written unless
// --rename renames. Ends with the gravest status of any.
int check_games(Options& options, RomRun& run)
{
    std::string why;
    if (const ExitStatus unlisted = list_game_files(options.dumps, &options.game_files, &why);
        unlisted != ExitStatus::Done)
        return end_unwritten(options, run, unlisted, why, nullptr);
    std::vector<std::string> passed_over;
    const ExitStatus ready = games_ready(run, options, &passed_over, &why);
    say_passed_over(passed_over);
    if (ready != ExitStatus::Done)
        return end_unwritten(options, run, ready, why, nullptr);
    const std::vector<std::string>& paths = options.game_files;
    const bool lines = paths.size() > 1 && !options.json;
    std::vector<GameReport> games;
    ExitStatus status = ExitStatus::Done;
    for (const std::string& path : paths) {
        GameReport game = check_game(run, path);
        // One file that is no game is refused, as a dump that is none is.
        if (paths.size() == 1 && game_kind(game) == GameKind::Unreadable)
            return end_unwritten(options, run, ExitStatus::Unusable, path + ": " + game_problem(game), nullptr);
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
        console_printf("%s", games_summary(games, !run.database.files.empty()).c_str());
    else
        console_printf("%s", game_text(games[0]).c_str());
    return status_code(status);
}

// The cartridge read straight from the reader, the DATs read before it.
int read_reader(const Options& options, RomRun& run)
{
    std::vector<std::string> passed_over;
    std::string why;
    const ExitStatus unread = load_run_dats(run, options, std::nullopt, &passed_over, &why);
    say_passed_over(passed_over);
    if (unread != ExitStatus::Done)
        return end_unwritten(options, run, unread, why, nullptr);
    return answer_game(options, run, game_from_reader(run, options));
}

// The whole run, once the console is ready; returns the status to end with.
int sfc_rom(int argc, char** argv, bool console)
{
    Options options;
    options.json = json_asked(argc, argv);
    const int status = parse_options(argc, argv, &options);
    if (status >= 0)
        return status;
    options.dats.program_path = argv[0];
    options.progress = console && !options.json;
    RomRun run;
    if (options.games)
        return check_games(options, run);
    if (!options.dumps.empty())
        return answer_game(options, run, game_from_dumps(run, options));
    return read_reader(options, run);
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
