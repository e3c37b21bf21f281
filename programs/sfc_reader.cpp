// sfc-reader: the virtual cartridge reader served as a real filesystem through FUSE, so that the
// unmodified tavo programs (tavo.exe under Wine, the Linux pieces) can dump a cartridge image.
#include "cli.h"
#include "reader_options.h"
#include "serve.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/prctl.h>

namespace {

constexpr char kProgram[] = "sfc-reader";

void print_usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: sfc-reader [OPTIONS] IMAGE MOUNTPOINT\n"
                 "       sfc-reader [OPTIONS] --game FILE --board NAME [--open-bus KIND]\n"
                 "                  [--save FILE] MOUNTPOINT\n"
                 "       sfc-reader [OPTIONS] --flash-cart SIZE [--game FILE] --board NAME\n"
                 "                  [--save FILE] MOUNTPOINT\n"
                 "\n"
                 "Serves a virtual SFC cartridge reader at MOUNTPOINT (T-DRIVER.DMP, CMD.CMD,\n"
                 "DUMP.ROM and a volume label for Wine) holding the cartridge IMAGE, which fills\n"
                 "the 16 MiB address space (a shorter image repeats), or a game on its board.\n"
                 "Runs in the foreground until the filesystem is unmounted (fusermount3 -u\n"
                 "MOUNTPOINT) or the program is interrupted.\n"
                 "\n"
                 "  --game FILE  serve the game ROM in FILE (as emulators load it, no copier\n"
                 "               header) on the board that --board names, with its mirrors and\n"
                 "               open bus, in place of IMAGE; with --flash-cart, the part holds\n"
                 "               it from its first byte on, erased beyond it\n"
                 "  --board NAME the game's board, a family of real boards, one of those below\n"
                 "               (what each reads is in doc/boards.md); lorom, hirom and\n"
                 "               exhirom decode everything their maps allow\n"
                 "  --map NAME   the same as --board\n"
                 "  --open-bus KIND  what an undecoded address reads: %s\n"
                 "               (the address's high byte, the default; pull-ups; pull-downs)\n"
                 "  --save FILE  the contents of the game's battery RAM (without it, the board\n"
                 "               has none)\n"
                 "  --slot-a FILE, --slot-b FILE  on --board sufami, the mini-cartridge ROM in\n"
                 "               slot A or B (up to 1M; without it, the slot is empty)\n"
                 "  --slot-a-save FILE, --slot-b-save FILE  the RAM of the mini-cartridge in\n"
                 "               slot A or B (up to 128K; without it, none)\n"
                 "  --pack FILE  on --board bsx-lorom or bsx-hirom, the memory pack in the\n"
                 "               pack slot (without it, the slot is empty)\n"
                 "  --rtc FILE   on --board spc7110-rtc, the clock's 16 registers, a byte each\n"
                 "               (low nibble; without it, 1995-12-15 12:34:56)\n"
                 "  --flash-cart SIZE  serve an erased flash cartridge in place of a game: a\n"
                 "               flash part of SIZE (512K, 1M, 2M, 4M or 8M, or in bytes) on the\n"
                 "               board --board names (8M needs exhirom), answering autoselect,\n"
                 "               byte program, unlock bypass (2M and up), sector and chip\n"
                 "               erase, and reset; the log records what it programs and erases\n"
                 "               and the writes it lost while busy\n"
                 "  --flash-busy-us N  the part takes N microseconds (1 to 1000000; 9 without\n"
                 "               it) to program a byte, ignoring writes meanwhile; command\n"
                 "               sectors reach it 17 microseconds apart, as on a 30 MB/s link\n"
                 "  --flaky RATE[,SEED]  dirty contacts: each byte served from DUMP.ROM has\n"
                 "               chance RATE (0 to 1) of one flipped data bit, chosen afresh on\n"
                 "               every read; SEED (a whole number) makes runs repeat\n"
                 "  --flaky-address N,RATE[,SEED]  a dirty address contact: each byte served has\n"
                 "               chance RATE of coming from its address with address line N (0 to\n"
                 "               23) flipped\n"
                 "  --stuck-bit N  data line N (0 to 7) reads 0 in every byte served\n"
                 "  --log FILE   append one line per command write, per read the reader saw and\n"
                 "               per flush request (fsync), in the order they came:\n"
                 "               write FILE 0xOFFSET LENGTH HEXBYTES | read FILE 0xOFFSET LENGTH\n"
                 "               | flush FILE; and on a flash cartridge, at offsets of its part:\n"
                 "               flash program|lost 0xOFFSET 1 HEXBYTE\n"
                 "               | flash erase-sector|erase-chip 0xOFFSET LENGTH; and on\n"
                 "               a board with chip registers, per byte write one took:\n"
                 "               register write 0xADDRESS 1 HEXBYTE\n"
                 "  --rate MBPS  move file data no faster than MBPS megabytes (10^6 bytes) per\n"
                 "               second, as a real reader's USB link does (USB 2.0 readers: about\n"
                 "               20 to 35): each read or write takes at least its length / MBPS.\n"
                 "               Without it, data moves at memory speed.\n"
                 "  --page-cache behave like a block device's page cache: an open without\n"
                 "               O_DIRECT reads through the kernel's cache, which keeps what it\n"
                 "               read across opens and commands, so a re-read after a half switch\n"
                 "               shows stale bytes. Without it (as Wine needs, which never passes\n"
                 "               O_DIRECT on), every read reaches the reader.\n"
                 "  --help       show this text\n"
                 "  --version    print the version\n"
                 "\n"
                 "Exit status:\n"
                 "  0  the filesystem was unmounted\n"
                 "  1  the image, the log or the mount point would not do, or the filesystem\n"
                 "     could not be served\n"
                 "  2  usage error, or a game, map, save or flash\n"
                 "     cartridge that would not do\n"
                 "\n"
                 "Boards (--board NAME), and the real boards each stands for:\n"
                 "%s",
                 open_bus_choices().c_str(), board_table_text("  ").c_str());
}

// A rate of at least 0.01 MB/s keeps the longest wait for one request within seconds.
bool parse_rate(const char* text, double* bytes_per_second)
{
    double megabytes;
    if (!parse_decimal_number(text, &megabytes) || !std::isfinite(megabytes) || megabytes < 0.01)
        return false;
    *bytes_per_second = megabytes * 1e6;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* log_path = nullptr;
    double bytes_per_second = 0;
    GameOptions game;
    bool page_cache = false;
    enum { kLog = kFirstOwnOption, kRate, kPageCache };
    const std::vector<option> options = reader_program_options({
        {"log", required_argument, nullptr, kLog},
        {"rate", required_argument, nullptr, kRate},
        {"page-cache", no_argument, nullptr, kPageCache},
    });
    options_begin();
    for (int code; (code = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1;) {
        if (std::string mistake; const int taken = take_game_option(game, code, optarg, &mistake)) {
            if (taken < 0)
                return usage_mistake(kProgram, mistake.c_str());
            continue;
        }
        switch (code) {
        case 'h':
        case kOptionHelp:
            print_usage(stdout);
            return 0;
        case kOptionVersion:
            return print_version(kProgram);
        case kLog:
            log_path = optarg;
            break;
        case kPageCache:
            page_cache = true;
            break;
        case kRate:
            if (!parse_rate(optarg, &bytes_per_second))
                return usage_mistake(kProgram, "--rate needs a number of MB/s, at least 0.01");
            break;
        default:
            return option_mistake(kProgram, code, argv);
        }
    }
    const char* const* positional = argv + optind;
    const int positional_count = argc - optind;
    const bool serves_game = game_given(game);
    if (positional_count != (serves_game ? 1 : 2))
        return usage_mistake(kProgram, serves_game ? "say the MOUNTPOINT (and nothing else)"
                                                   : "say the IMAGE and the MOUNTPOINT");
    const char* mount_point = positional[positional_count - 1];

    ReaderServer s;
    if (serves_game) {
        std::string error;
        if (!load_game(game, s.reader, &error)) {
            std::fprintf(stderr, "sfc-reader: %s\n", error.c_str());
            return 2;
        }
    } else {
        std::vector<uint8_t> image;
        if (!load_image(kProgram, positional[0], image))
            return 1;
        reader_load(s.reader, image);
    }
    if (!check_mount_point(kProgram, mount_point))
        return 1;
    s.reader.contacts = game.contacts;

    s.started = std::time(nullptr);
    s.bytes_per_second = bytes_per_second;
    s.page_cache = page_cache;
    // The default timer slack (50 us) would stretch every paced request, a few percent of a 64 KiB
    // read at USB 2.0 speed.
    if (bytes_per_second > 0)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A link in the log's place is refused, not followed: the log is often kept in a shared
    // directory such as /tmp, where anyone may plant one.
    if (log_path && !(s.log = open_log(kProgram, log_path)))
        return 1;
    const fuse_operations operations = reader_operations();
    const int status = serve(kProgram, mount_point, operations, &s);
    if (s.log)
        std::fclose(s.log);
    return status;
}
