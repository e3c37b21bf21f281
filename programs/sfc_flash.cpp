// The sfc-flash program: its command line, which writes a game onto the flash cartridge in the
// reader, erases it, or names its flash part.
#include "cli.h"
#include "flash.h"

#include "output.h"
#include "volume.h"

#include <optional>
#include <string>

namespace {

// Reads the command line into a FlashOptions and a command word, then sends the work to
// flash_write, flash_erase or flash_id, whose result is turned into an exit status. parse_options
// either leaves nothing to go on with, so main carries on, or hands back a status, which main ends
// with at once through end_program. main prepares the console and standard output before parsing.
// It checks the game file against standard output only after parsing, and before any of the flash
// work starts.
constexpr const char* kProgram = "sfc-flash";

void print_help()
{
    console_printf(
        "usage: sfc-flash write GAME.sfc [--map M] [--chip-erase] [--resume]\n"
        "                       [--drive DIR]\n"
        "       sfc-flash erase [--chip-erase] [--map M] [--drive DIR]\n"
        "       sfc-flash id [--drive DIR]\n"
        "\n"
        "Writes a game onto a flash (reproduction) cartridge in the reader, erases\n"
        "it, or names its flash part. The reader is found as tavo finds it.\n"
        "\n"
        "  write GAME.sfc    erase the sectors the game needs, program it, read it\n"
        "                    back and program again what differs (three rounds)\n"
        "  erase             erase the whole part, sector by sector through the map,\n"
        "                    and read it back: every byte the map reaches is 0xFF\n"
        "  id                name the flash part from its autoselect codes\n"
        "      --map M       the board's wiring, lorom, hirom or exhirom (by default\n"
        "                    the header of the game, or for erase of the game on\n"
        "                    the cartridge, says)\n"
        "      --chip-erase  erase the whole chip at once instead of by sectors\n"
        "      --resume      write: read the cartridge first, program what differs\n"
        "      --drive DIR   use the reader's drive at DIR (a mount point, or E:)\n"
        "                    instead of looking for it; it must still carry the\n"
        "                    reader's identification\n"
        "      --help        print this help\n"
        "      --version     print the version\n"
        "\n"
        "Each byte takes four byte writes (2 KiB of commands); two (1 KiB) on a part\n"
        "with unlock bypass.\n"
        "\n"
        "Exit status (the helper programs' one table; these rows apply):\n"
        "  0  done: the cartridge reads back as the game\n"
        "  1  bytes still differ after three rounds, or after an erase (the first\n"
        "     are named), bytes never read the same three times, or an erase never\n"
        "     ended\n"
        "  2  usage error, or standard output goes into GAME; nothing was erased\n"
        "  3  no flash chip answers, an unknown part, a game larger than the part,\n"
        "     than its map shows or than any map shows, or no map to be told from\n"
        "     the game's header (or, for erase, the cartridge's);\n"
        "     nothing was erased\n"
        "  5  no reader, another program holds it, or it could not be read; or the\n"
        "     reader was lost once the erase had begun: the sectors left erased are\n"
        "     named, and write --resume finishes it\n"
        "  6  GAME cannot be read, or holds less than 32 KiB after a copier's\n"
        "     header; nothing was erased. Or the report could not be written to\n"
        "     standard output, once the work was done (another status stands and\n"
        "     says so too)\n"
        "  7  interrupted once the erase had begun: stopped once the sector being\n"
        "     erased was erased, or the writes under way were sent and read back, or\n"
        "     a chip erase ended (--resume finishes it)\n"
        "\n"
        "Problems are told on standard error, as \"sfc-flash: ...\".\n");
}

// These codes count up from kFirstOwnOption, and getopt_long returns them for the long options
// below through the last field of each entry.
enum { kMap = kFirstOwnOption, kChipErase, kResume, kDrive };

// Reads the command line into options and the command into *command; returns nothing to go on, or
// the exit status to end with.
std::optional<int> parse_options(int argc, char** argv, FlashOptions* options, std::string* command)
{
    // The all-zero entry ends the table, as getopt_long needs.
    const option long_options[] = {
        {"map", required_argument, nullptr, kMap},
        {"chip-erase", no_argument, nullptr, kChipErase},
        {"resume", no_argument, nullptr, kResume},
        {"drive", required_argument, nullptr, kDrive},
        {"help", no_argument, nullptr, kOptionHelp},
        {"version", no_argument, nullptr, kOptionVersion},
        {},
    };
    options_begin();
    // There are no short options. The leading colon makes getopt_long return ':' for a missing
    // argument instead of printing its own message, and such codes fall to option_mistake.
    for (int code; (code = getopt_long(argc, argv, ":", long_options, nullptr)) != -1;) {
        // Help and version are answered here. A negative answer means the code is none of them,
        // and the switch below looks at it.
        if (const int status = answer_common_option(code, kProgram, print_help); status >= 0)
            return status;
        switch (code) {
        case kMap:
            // A negative map means the name is unknown. A known map is still refused when
            // flash_wiring has no wiring for it, so the mistake is told as a usage error before
            // any reader is looked for.
            options->map = map_for_name(optarg);
            if (options->map < 0)
                return usage_mistake(kProgram, (std::string("unknown map ") + optarg + " (lorom, hirom or exhirom)").c_str());
            if (!flash_wiring(options->map))
                return usage_mistake(kProgram, (std::string("no flash cartridge is wired as ") + optarg +
                                                " (lorom, hirom or exhirom)").c_str());
            break;
        case kChipErase:
            options->chip_erase = true;
            break;
        case kResume:
            options->resume = true;
            break;
        case kDrive:
            // An empty argument, as from --drive=, is refused rather than taken as no drive.
            if (!*optarg)
                return usage_mistake(kProgram, "--drive needs a drive");
            options->drive = optarg;
            break;
        default:
            return option_mistake(kProgram, code, argv);
        }
    }
    // The command is the first argument left after the options, and it is checked before any
    // argument that belongs to it.
    if (optind == argc)
        return usage_mistake(kProgram, "say write, erase or id");
    *command = argv[optind++];
    if (*command != "write" && *command != "erase" && *command != "id")
        return usage_mistake(kProgram, ("unexpected argument " + *command).c_str());
    if (*command == "write") {
        if (optind == argc)
            return usage_mistake(kProgram, "write needs the GAME file");
        options->game = argv[optind++];
    } else if (options->resume) {
        return usage_mistake(kProgram, "--resume belongs to write");
    }
    // For example, sfc-flash id --chip-erase is refused, while erase --chip-erase goes on.
    if (*command == "id" && options->chip_erase)
        return usage_mistake(kProgram, "--chip-erase belongs to write and erase");
    // Anything left over, such as a second game file after write GAME.sfc, is refused.
    if (optind < argc)
        return usage_mistake(kProgram, (std::string("unexpected argument ") + argv[optind]).c_str());
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    FlashOptions options;
    options.progress = console_prepare();
    console_show_utf8();
    console_hold_at_exit();
    // A report is checked, not lost: a closed output ends nothing before the work is done.
    host_survive_closed_output();
    std::string command;
    // Statuses from help, version and mistakes also pass through end_program, the same way the
    // work's results do.
    if (const std::optional<int> status = parse_options(argc, argv, &options, &command))
        return end_program(kProgram, *status);
    // If standard output is the game file itself, the report would be written into the game being
    // read. So this is refused with the help's status 2, before any reader or flash part is
    // touched.
    if (command == "write" && check_file_set(nullptr, 0, {options.game}, false).refusal == SetRefusal::Stdout) {
        say_problem(kProgram, stdout_is_input_words("the game file", options.game), "nothing was erased or written");
        return status_code(ExitStatus::Usage);
    }
    const Voice voice = console_voice(kProgram);
    if (command == "write")
        return end_program(kProgram, status_code(flash_write(options, voice)));
    // Only erase or id can reach this point, because parse_options refused every other command
    // word.
    return end_program(kProgram,
                       status_code(command == "erase" ? flash_erase(options, voice) : flash_id(options, voice)));
}
