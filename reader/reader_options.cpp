// What the virtual reader programs take on their command lines: the game (--game, --map, --save)
// loaded through its board, and the contacts (--flaky, --flaky-address, --stuck-bit).
#include "reader_options.h"

#include "cli.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxSaveRam = 0x20000;   // the largest battery RAM a header can state

// The most ROM each board's address lines reach.
size_t board_rom_limit(BoardKind kind)
{
    return kind == BoardKind::ExHiRom ? 0x800000 : 0x400000;
}

// Reads a whole file of 1 to max bytes; on failure says why in *error.
bool read_game_file(const char* what, const char* path, size_t max, std::vector<uint8_t>* bytes,
                    std::string* error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        *error = std::string("cannot open ") + what + " " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->resize(max + 1);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file);
    const int reason = errno;
    std::fclose(file);
    if (failed) {
        *error = std::string("cannot read ") + what + " " + path + ": " + std::strerror(reason);
        return false;
    }
    if (got == 0 || got > max) {
        *error = std::string(what) + " " + path + " is " + (got == 0 ? "empty" : "too large") +
                 " (it must hold 1 to " + std::to_string(max) + " bytes)";
        return false;
    }
    bytes->resize(got);
    return true;
}

// Takes RATE[,SEED] from text: a chance from 0 to 1 and a whole number (1 when left out).
bool take_rate_and_seed(const char* text, double* rate, uint64_t* seed)
{
    const char* comma = std::strchr(text, ',');
    const std::string rate_text(text, comma ? size_t(comma - text) : std::strlen(text));
    *seed = 1;
    return parse_decimal_number(rate_text.c_str(), rate) && *rate <= 1 &&
           (!comma || parse_whole_number(comma + 1, UINT64_MAX, seed));
}

// Takes the value of --flaky, --flaky-address or --stuck-bit into contacts when code is one of
// theirs: 1 taken, 0 none of them, -1 a value that will not do, said in *mistake.
int take_contact_option(Contacts& contacts, int code, const char* value, std::string* mistake)
{
    double rate;
    uint64_t seed;
    uint64_t line;
    switch (code) {
    case kOptionStuckBit:
        if (!parse_whole_number(value, 7, &line)) {
            *mistake = std::string("--stuck-bit '") + value + "': give a data line, 0 to 7";
            return -1;
        }
        contacts.stuck_line = int(line);
        return 1;
    case kOptionFlaky:
        if (!take_rate_and_seed(value, &rate, &seed)) {
            *mistake = std::string("--flaky '") + value +
                       "': give RATE[,SEED], a chance from 0 to 1 (e.g. 0.001) and a whole number";
            return -1;
        }
        contacts_make_flaky(contacts, rate, seed);
        return 1;
    case kOptionFlakyAddress: {
        const char* comma = std::strchr(value, ',');
        const std::string line_text(value, comma ? size_t(comma - value) : 0);
        if (!comma || !parse_whole_number(line_text.c_str(), 23, &line) ||
            !take_rate_and_seed(comma + 1, &rate, &seed)) {
            *mistake = std::string("--flaky-address '") + value +
                       "': give N,RATE[,SEED], an address line 0 to 23, a chance from 0 to 1 and a whole number";
            return -1;
        }
        contacts_make_address_flaky(contacts, int(line), rate, seed);
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

std::vector<option> reader_program_options(std::initializer_list<option> own)
{
    std::vector<option> options(own);
    options.insert(options.end(), {
        {"game", required_argument, nullptr, kOptionGame},
        {"map", required_argument, nullptr, kOptionMap},
        {"save", required_argument, nullptr, kOptionSave},
        {"flaky", required_argument, nullptr, kOptionFlaky},
        {"flaky-address", required_argument, nullptr, kOptionFlakyAddress},
        {"stuck-bit", required_argument, nullptr, kOptionStuckBit},
        {"help", no_argument, nullptr, kOptionHelp},
        {"version", no_argument, nullptr, kOptionVersion},
        {},
    });
    return options;
}

int take_game_option(GameOptions& game, int code, const char* value, std::string* mistake)
{
    const char** field = code == kOptionGame  ? &game.rom_path
                         : code == kOptionMap ? &game.map_name
                         : code == kOptionSave ? &game.save_path
                                               : nullptr;
    if (!field)
        return take_contact_option(game.contacts, code, value, mistake);
    *field = value;
    return 1;
}

bool load_game(const GameOptions& game, CartReader& reader, std::string* error)
{
    if (!game.rom_path || !game.map_name) {
        *error = "--game FILE and --map NAME go together (--save FILE needs both)";
        return false;
    }
    BoardKind kind;
    if (!board_kind_from_name(game.map_name, &kind)) {
        *error = std::string("unknown map ") + game.map_name + " (lorom, hirom or exhirom)";
        return false;
    }
    std::vector<uint8_t> rom, save_ram;
    if (!read_game_file("game", game.rom_path, board_rom_limit(kind), &rom, error))
        return false;
    if (game.save_path && !read_game_file("save RAM", game.save_path, kMaxSaveRam, &save_ram, error))
        return false;
    reader_load_game(reader, rom, save_ram, kind);
    return true;
}
