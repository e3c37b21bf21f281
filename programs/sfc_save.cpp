// The sfc-save program: its command line, which backs up or restores the battery RAM of the
// cartridge in the reader.
#include "save.h"

#include "cli.h"
#include "output.h"
#include "volume.h"

#include <optional>
#include <string>

namespace {

// The program name passed to every message and exit helper, so each error line and the help or
// version answer is credited to sfc-save.
constexpr const char* kProgram = "sfc-save";

// Handed to answer_common_option as the help printer; the exit status table it prints describes
// what save_backup and save_restore return, so a change to those statuses should be matched in
// this text.
void print_help()
{
    console_printf(
        "usage: sfc-save backup [-o FILE] [--force] [--slot a|b] [--drive DIR]\n"
        "       sfc-save restore FILE [--slot a|b] [--drive DIR]\n"
        "\n"
        "Backs up the battery-backed RAM of the cartridge in the reader (its save games)\n"
        "to a save file, or writes a save file back into it. The reader is found as\n"
        "tavo finds it.\n"
        "\n"
        "  backup             write the RAM to FILE (default: the game's title, made a\n"
        "                     safe file name, with the date and time, in the current\n"
        "                     directory: \"TITLE (2026-12-15 0935).srm\", so a backup\n"
        "                     never meets another, nor the TITLE.srm sfc-rom writes)\n"
        "  restore FILE       keep the RAM's contents in <title>.before-restore.srm (or\n"
        "                     -2, -3... when that exists), write FILE into the RAM and\n"
        "                     read it back; a FILE the RAM already holds is not\n"
        "                     written, and nothing is kept\n"
        "  -o, --output FILE  backup: the file to write\n"
        "      --force        backup: replace FILE when it exists (otherwise nothing is\n"
        "                     written)\n"
        "      --slot a|b     on a Sufami Turbo adapter: only that slot's RAM (backup),\n"
        "                     or the slot FILE goes into (restore; without it, the one\n"
        "                     FILE's name says: -slot-a or -slot-b)\n"
        "      --drive DIR    use the reader's drive at DIR (a mount point, or E:)\n"
        "                     instead of looking for it; it must still carry the\n"
        "                     reader's identification\n"
        "      --help         print this help\n"
        "      --version      print the version\n"
        "\n"
        "The RAM is read twice, a byte whose reads differ read again until one value\n"
        "comes three times more than any other, and then a third time, every read\n"
        "voting. Where the samples of the bus do not settle the memory map, the ROM is\n"
        "read to weigh each map in full.\n"
        "\n"
        "On a Sufami Turbo adapter each slot's RAM is a file of its own: the\n"
        "mini-cartridge's title and the slot, \"TITLE (2026-12-15 0935)-slot-a.srm\"\n"
        "(with -o FILE and no --slot, FILE with -slot-a or -slot-b before its\n"
        "extension); an empty slot or a mini-cartridge without RAM gets none. On an\n"
        "SPC7110 cartridge with the clock, backup also writes the clock to the file\n"
        "beside the save with the extension .rtc; restore sets the clock from that\n"
        "file when there is one beside FILE, and leaves it as it is otherwise.\n"
        "\n"
        "Exit status (the helper programs' one table; these rows apply):\n"
        "  0  done\n"
        "  1  backup: bytes that never settled (the file holds the likeliest values);\n"
        "     restore: the RAM was written but does not read back as FILE, or the chip\n"
        "     that keeps it closed (SA-1, SPC7110) could not be closed again (the\n"
        "     earlier contents are named); the SPC7110's clock not saved (no date\n"
        "     there, or never the same twice), or not reading back as its .rtc\n"
        "  2  usage error, or a file in the way, or standard output goes into FILE\n"
        "  3  the cartridge's header does not verify, it has no battery RAM, none\n"
        "     answers, or no map's checksum fits; a Sufami Turbo slot is empty or\n"
        "     holds no RAM\n"
        "  5  no reader, it could not be read, or the RAM never settled before a\n"
        "     restore\n"
        "  6  a file could not be written, or FILE cannot be read or is not the RAM's\n"
        "     size, or the .rtc beside it is not the clock's 16 bytes, or the report\n"
        "     could not be written to standard output (the work done; a run that\n"
        "     ends otherwise keeps its status and says so too)\n"
        "  7  restore interrupted, after it was finished and read back; or\n"
        "     interrupted while a chip showed the RAM or a backup read the clock (put\n"
        "     back; nothing written)\n"
        "For a restore only 1 and 7 can mean the RAM was changed; a status from 128\n"
        "on (a signal's, as a shell shows it) means it was stopped before the first\n"
        "byte write, the RAM unchanged.\n");
}

// The program's own long options are numbered from kFirstOwnOption on, so kForce equals it, kDrive
// is one more and kSlot two more, and none shares a code with the common help and version options.
enum { kForce = kFirstOwnOption, kDrive, kSlot };

// Reads the command line into options and the command (backup or restore) into *command;
// returns nothing to go on, or the exit status to end with.
std::optional<int> parse_options(int argc, char** argv, SaveOptions* options, std::string* command)
{
    // getopt_long needs the all-zero entry at the end to find where the table stops; --output also
    // has the short form -o through the ":o:" string below.
    const option long_options[] = {
        {"output", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, kForce},
        {"drive", required_argument, nullptr, kDrive},
        {"slot", required_argument, nullptr, kSlot},
        {"help", no_argument, nullptr, kOptionHelp},
        {"version", no_argument, nullptr, kOptionVersion},
        {},
    };
    // Called before the first getopt_long, so the loop begins its scan of the arguments from the
    // start.
    options_begin();
    // The leading ':' in the short option string makes getopt_long print nothing itself and return
    // ':' for an option missing its argument, so that case reaches option_mistake in the default
    // branch.
    for (int code; (code = getopt_long(argc, argv, ":o:", long_options, nullptr)) != -1;) {
        // A status of zero or more means the code was --help or --version and has been answered,
        // so parsing ends with that status; a negative one lets the switch handle the code.
        if (const int status = answer_common_option(code, kProgram, print_help); status >= 0)
            return status;
        switch (code) {
        case 'o':
            // An empty argument, as in -o "", is refused here rather than left to fail later when
            // the file is opened.
            if (!*optarg)
                return usage_mistake(kProgram, "--output needs a file name");
            options->output = optarg;
            break;
        case kDrive:
            if (!*optarg)
                return usage_mistake(kProgram, "--drive needs a drive");
            options->drive = optarg;
            break;
        case kSlot:
            // Only the exact one-letter strings pass, so "A", "ab" or an empty argument are
            // refused.
            if (std::string(optarg) != "a" && std::string(optarg) != "b")
                return usage_mistake(kProgram, "--slot needs a or b");
            // Turns the letter into a slot index: 'a' gives 0 and 'b' gives 1.
            options->slot = optarg[0] - 'a';
            break;
        case kForce:
            options->force = true;
            break;
        default:
            return option_mistake(kProgram, code, argv);
        }
    }
    // After the loop optind points at the first argument that is not an option, so equality means
    // no command was given.
    if (optind == argc)
        return usage_mistake(kProgram, "say backup or restore");
    *command = argv[optind++];
    if (*command != "backup" && *command != "restore")
        return usage_mistake(kProgram, ("unexpected argument " + *command).c_str());
    // Only restore takes a positional FILE; backup names its file only through -o.
    if (*command == "restore") {
        if (optind == argc)
            return usage_mistake(kProgram, "restore needs the save FILE to write");
        options->file = argv[optind++];
        // Checked after FILE is taken, so "restore x.srm -o y" is refused for the option and not
        // for an extra argument.
        if (options->output || options->force)
            return usage_mistake(kProgram, "-o and --force belong to backup; restore never replaces a file");
    }
    // Any word left over is refused, e.g. "backup x" or "restore a.srm b.srm".
    if (optind < argc)
        return usage_mistake(kProgram, (std::string("unexpected argument ") + argv[optind]).c_str());
    // No status means the command line is complete and main should go on to the work.
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    SaveOptions options;
    // The progress setting comes from preparing the console, before any option is read, so options
    // starts with it and parsing leaves it unchanged.
    options.progress = console_prepare();
    console_show_utf8();
    console_hold_at_exit();
    // A report is checked, not lost: a closed output ends nothing before the work is done.
    host_survive_closed_output();
    std::string command;
    // A status from parsing, whether for help, version or a mistake, ends the run through
    // end_program without touching the reader.
    if (const std::optional<int> status = parse_options(argc, argv, &options, &command))
        return end_program(kProgram, *status);
    // The save file is read whole before anything is printed, but the report would still land in it.
    if (command == "restore" && check_file_set(nullptr, 0, {options.file}, false).refusal == SetRefusal::Stdout) {
        // Words and the status are fixed here because no byte has been sent yet; this refusal
        // returns its usage status directly rather than through end_program.
        say_problem(kProgram, stdout_is_input_words("the save file", options.file),
                    "nothing was sent to the cartridge");
        return status_code(ExitStatus::Usage);
    }
    // The voice is made only once the command line has been accepted, and both commands receive
    // the same one.
    const Voice voice = console_voice(kProgram);
    // Each command returns an ExitStatus, which status_code turns into the number end_program
    // exits with, e.g. 1 for bytes that never settled during a backup.
    return end_program(kProgram,
                       status_code(command == "backup" ? save_backup(options, voice) : save_restore(options, voice)));
}
