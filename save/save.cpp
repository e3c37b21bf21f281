// Backup and restore of the battery RAM: the header and the map judged from samples (the ROM read
// when they do not settle it), the RAM read twice and mended through its window, written back in
// bounded batches of byte writes and checked by reading back.
#include "save.h"

#include "cart.h"
#include "direct.h"
#include "output.h"
#include "report.h"
#include "rom.h"
#include "volume.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Earlier contents kept by one restore after another: <title>.before-restore.srm, then -2, -3...
constexpr int kMaxBackupNames = 100;

// The cartridge as far as its battery RAM goes.
struct Cartridge {
    std::string title;
    int map;
    BusWindow window;    // where the battery RAM answers on the board the header names
    uint32_t rom_size;   // as the header states it: what the ROM repeats by, were the window ROM
    uint32_t ram_size;
    const MemoryMap* chip_map;   // the map whose chip must be told to show the RAM, or nullptr
};

uint8_t save_file[kMaxSaveRamSize + 1];   // one byte more, to tell a file that is too large
uint8_t ram_before[kMaxSaveRamSize];
uint8_t ram_after[kMaxSaveRamSize];

// The reads of a run: the header and the map's samples (and the ROM, when those do not settle
// the map), and the last read of the battery RAM.
DirectRead cartridge_read;
DirectRead ram_read;


// Tells a problem in the helper programs' voice, on standard error: "sfc-save: what happened;
// what to do (outcome)".
__attribute__((format(printf, 2, 3))) void tell(const char* outcome, const char* format, ...)
{
    char words[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(words, sizeof words, format, arguments);
    va_end(arguments);
    say_problem(kSaveProgram, words, outcome);
}

// The reader stopped answering while what was read.
void tell_reader_lost(const char* what, const char* outcome)
{
    say_problem(kSaveProgram, reader_lost_words(what), outcome);
}

// The map as the bus shows it, in words for the first line: its name, and what the map byte says
// when that differs.
std::string map_text(const RomHeader& header, int map)
{
    const int named = map_for_byte(header.map_byte);
    std::string text = memory_maps[map].name;
    if (named != map) {
        text += " (the map byte " + hex_number(header.map_byte, 2) + " names " + memory_maps[named].name +
                ", but the cartridge answers as " + memory_maps[map].name + ")";
    }
    return text;
}

// Weighs every map in full, reading the ROM as sfc-rom does (a progress line when shown: seconds
// of reading for a large game), into *map: for when the samples do not settle it. Returns the exit status when the run ends here: the reader lost, or no map's
// checksum fits, so that where the RAM lies cannot be told.
std::optional<ExitStatus> weigh_maps_in_full(const std::string& title, int* map, MapEvidence* evidence,
                                             bool shown, const char* nothing_done)
{
    console_printf("%s: the samples of the bus do not settle the memory map; reading the ROM to "
                   "weigh each map in full\n",
                   title.c_str());
    // A fresh read: the samples' blocks read twice before are not so on the new bus.
    cartridge_read = DirectRead{};
    DirectOptions options;
    options.map_byte_breaks_ties = false;
    options.progress = shown;
    const DumpAnalysis analysis = read_direct(cartridge_read, options);
    if (bus_failed(cartridge_read.bus)) {
        tell_reader_lost("the ROM (to tell its memory map)", nothing_done);
        return ExitStatus::Reader;
    }
    if (analysis.verdict != DumpVerdict::Verified) {
        const std::string why = analysis.problem.empty()
                                    ? "the ROM's checksum fits no memory map, so where the battery RAM "
                                      "lies cannot be told"
                                    : analysis.problem;
        tell(nothing_done, "%s: %s; reseat the cartridge, clean its contacts and try again", title.c_str(),
             why.c_str());
        return ExitStatus::Unusable;
    }
    *map = analysis.map;
    std::copy(analysis.evidence.begin(), analysis.evidence.end(), evidence);
    return std::nullopt;
}

// Reads the header, and refuses a cartridge whose header does not verify (implausible, its
// checksum and complement not a pair, a map byte the table lacks, or not shown again where the
// map the bus shows puts it) or that has no battery RAM. The map is the one the bus shows, judged
// from samples (the header's block, each map's header copy, a few sectors of its mirrors), read
// twice and mended; only when they do not settle it is the ROM read to weigh the maps in full.
// Returns the exit status when the run ends here.
std::optional<ExitStatus> inspect_cartridge(Cartridge* cartridge, bool shown, const char* nothing_done)
{
    cartridge_read = DirectRead{};
    cartridge_read.bus = reader_bus(&cartridge_read.tally);
    Bus& bus = cartridge_read.bus;
    std::vector<MapEvidence> evidence(kMapCount);
    choose_map(bus, read_header(bus), evidence.data());
    // The header and the samples as the mended reads show them: dirty contacts mislead neither.
    // A compare that stopped at a flipped byte reads on once mended, so again until none does.
    while (!bus_failed(bus) && read_again(cartridge_read, 0, kBusSize, 2, "samples again"))
        choose_map(bus, read_header(bus), evidence.data());
    const RomHeader header = read_header(bus);
    if (bus_failed(bus)) {
        tell_reader_lost("the cartridge's header", nothing_done);
        return ExitStatus::Reader;
    }
    const HeaderJudgement judgement = judge_header(header);
    if (!header_plausible(judgement) || !judgement.checksum_pair) {
        tell(nothing_done, "the cartridge's header at 00:FFC0 does not verify (%s); is the cartridge "
             "seated? Reseat it, clean its contacts and try again", header_problems(judgement).c_str());
        return ExitStatus::Unusable;
    }
    cartridge->title = title_text(header);
    if (map_for_byte(header.map_byte) < 0) {
        tell(nothing_done, "%s: the map byte 0x%02X names no memory map this tool knows; where its "
             "battery RAM lies cannot be told", cartridge->title.c_str(), header.map_byte);
        return ExitStatus::Unusable;
    }
    cartridge->map = choose_map(bus, header, evidence.data());
    if (!samples_decide(evidence.data())) {
        if (const auto status = weigh_maps_in_full(cartridge->title, &cartridge->map, evidence.data(), shown,
                                                   nothing_done))
            return status;
    }
    const MemoryMap& map = memory_maps[cartridge->map];
    // A map that shows the header a second time is held to it; BS-X's special LoROM shows it once.
    const uint32_t copy_at = header_copy_address(map);
    if (copy_at != kBusSize && copy_at != kHeaderAddress && !evidence[cartridge->map].header_copy) {
        tell(nothing_done, "%s: the header does not verify: the %s map shows it again at %s, and "
             "the cartridge does not; reseat the cartridge and try again", cartridge->title.c_str(),
             map.name, bus_address_text(header_copy_address(map)).c_str());
        return ExitStatus::Unusable;
    }
    cartridge->window = save_ram_window(header, map);
    cartridge->chip_map = chip_parts_needed(header);
    cartridge->rom_size = header_rom_size(header);
    cartridge->ram_size = save_ram_size(header);
    if (cartridge->ram_size == 0) {
        tell(nothing_done, "%s: %s; there is no save to back up or restore", cartridge->title.c_str(),
             no_save_ram_text(header).c_str());
        return ExitStatus::Unusable;
    }
    console_printf("%s: %s, %u KiB of battery RAM\n", cartridge->title.c_str(),
                   map_text(header, cartridge->map).c_str(), cartridge->ram_size / 1024);
    return std::nullopt;
}

// The bus address that holds byte offset of the battery RAM.
uint32_t ram_bus_address(const Cartridge& cartridge, uint32_t offset)
{
    for (const BusRange& range : save_ram_ranges(cartridge.window, cartridge.ram_size)) {
        if (offset < range.length)
            return range.address + offset;
        offset -= range.length;
    }
    return kBusSize;
}

// Reads the battery RAM as a direct read does, twice and mended, and always a third time, every
// read voting: a backup has no checksum to lean on. Into out in the order of a save file; the
// read stays in ram_read, for what the window shows and the bytes that never settled. A chip that
// shows the RAM only when told is told, and put back as at power-on after; interrupts_held when
// the caller holds them already, so that the reads go on to the end. Returns false when the reader
// failed, an interrupt stopped the reads, the chip could not be put back, or the reads were
// noise: no reading of the RAM at all.
bool read_ram(const Cartridge& cartridge, uint8_t* out, bool interrupts_held)
{
    ram_read = DirectRead{};
    ram_read.bus = reader_bus(&ram_read.tally);
    ram_read.tally.chip_map = cartridge.chip_map;
    ram_read.tally.held_by_caller = interrupts_held;
    read_save_ram(ram_read, cartridge.window, cartridge.ram_size, true);
    if (!chip_parts_done(ram_read.tally) || ram_read.tally.interrupted || bus_failed(ram_read.bus) ||
        ram_read.noise)
        return false;
    extract_save_ram(ram_read.bus, cartridge.window, cartridge.ram_size, out);
    return true;
}

// Tells why the last read of the RAM (what) came to nothing, and returns how the run ends: the
// chip left showing it, an interrupt (the chip put back first), or the reader lost.
ExitStatus tell_ram_unread(const char* what, const char* outcome)
{
    if (!ram_read.tally.chip.written.empty()) {
        say_problem(kSaveProgram, reader_lost_words(what) + "; " + chip_left_words(ram_read.tally.chip), outcome);
        return ExitStatus::Reader;
    }
    if (ram_read.tally.interrupted) {
        tell(outcome, "interrupted while the cartridge's chip showed its battery RAM; the chip is back "
             "as at power-on");
        return ExitStatus::Interrupted;
    }
    tell_reader_lost(what, outcome);
    return ExitStatus::Reader;
}

// The bytes of the last read of the RAM that no value won three reads of, in words: "3 bytes (the
// first at 70:0012)"; empty when every byte settled.
std::string unsettled_text()
{
    const uint32_t count = ram_read.unsettled.count;
    if (count == 0)
        return "";
    uint32_t runs = 0;
    const uint32_t first = address_runs(ram_read.unsettled, 1, &runs)[0].address;
    return std::to_string(count) + (count == 1 ? " byte" : " bytes") + " (the first at " +
           bus_address_text(first) + ")";
}

// Whether the battery RAM answers in its window, from what was read there (ram_read): the open
// bus, or the ROM shown again, is no RAM, and is refused with status 3; one value throughout is
// kept, with a word that it may be no RAM (*one_value). Returns the exit status when the run ends
// here.
std::optional<ExitStatus> check_ram_answers(const Cartridge& cartridge, const uint8_t* ram,
                                            const char* nothing_done, bool* one_value)
{
    const SaveRamShows shows = judge_save_ram(ram_read.bus, memory_maps[cartridge.map], cartridge.rom_size,
                                              cartridge.window, cartridge.ram_size, ram);
    if (bus_failed(ram_read.bus)) {
        tell_reader_lost("the cartridge beside its battery RAM", nothing_done);
        return ExitStatus::Reader;
    }
    const std::string problem = save_ram_problem(shows, cartridge.window, ram[0]);
    if (shows == SaveRamShows::OpenBus || shows == SaveRamShows::Rom) {
        tell(nothing_done, "%s: %s, though the header says there is one; reseat the cartridge and try "
             "again", cartridge.title.c_str(), problem.c_str());
        return ExitStatus::Unusable;
    }
    *one_value = shows == SaveRamShows::OneValue;
    if (*one_value)
        console_printf("%s: %s\n", cartridge.title.c_str(), problem.c_str());
    return std::nullopt;
}

// Writes data into the battery RAM, kRestoreBatch byte writes to a write of CMD.CMD, with a
// progress line when shown.
void write_ram(const Cartridge& cartridge, const uint8_t* data, bool shown)
{
    CartAddress addresses[kRestoreBatch];
    int32_t count = 0;
    int32_t written = 0;
    bool told = false;
    Progress progress;
    progress.shown = shown;
    progress.verb = "Writing";
    progress_step(progress, "the battery RAM", cartridge.ram_size);
    const auto send = [&] {
        cart_write_bytes(addresses, data + written, count);
        written += count;
        progress_advance(progress, uint64_t(count));
        count = 0;
        if (!told && host_interrupt_came()) {
            progress_end(progress);
            console_printf("Interrupted: finishing the restore first (writing the rest of the "
                           "RAM and reading it back), then stopping\n");
            told = true;
        }
    };
    for (const BusRange& range : save_ram_ranges(cartridge.window, cartridge.ram_size)) {
        for (uint32_t i = 0; i < range.length; ++i) {
            addresses[count++] = CartAddress(range.address + i);
            if (count == kRestoreBatch)
                send();
        }
    }
    if (count > 0)
        send();
    progress_end(progress);
}

// Holds the reader and reads the cartridge's header, as both commands begin. Returns the exit
// status when the run ends here.
std::optional<ExitStatus> open_cartridge(const Options& options, Cartridge* cartridge,
                                         const char* nothing_done)
{
    if (!take_reader(kSaveProgram, options.drive, nothing_done))
        return ExitStatus::Reader;
    return inspect_cartridge(cartridge, options.progress, nothing_done);
}

// Keeps the RAM's present contents in the first free <title>.before-restore[-N].srm, never over
// an existing file. Returns its name, or empty with *why in the helper programs' words.
std::string keep_before_restore(const Cartridge& cartridge, std::string* why)
{
    const auto name = [&](int n) {
        return file_name_for_title(cartridge.title, n == 1 ? ".before-restore.srm"
                                                           : (".before-restore-" + std::to_string(n) + ".srm").c_str());
    };
    for (int n = 1; n <= kMaxBackupNames; ++n) {
        const std::string path = name(n);
        const PathState state = host_path_state(path.c_str());
        if (state == PathState::CannotLook) {
            *why = cannot_write_words(path, host_last_error());
            return "";
        }
        if (state != PathState::Free)
            continue;
        // Something that appears there meanwhile makes this fail rather than be replaced.
        if (save_whole_file(path.c_str(), ram_before, int32_t(cartridge.ram_size), false))
            return path;
        *why = cannot_write_words(path, host_last_error());
        return "";
    }
    *why = "all " + std::to_string(kMaxBackupNames) + " names for the RAM's earlier contents are taken (" +
           name(1) + " to " + name(kMaxBackupNames) + "); move some of them elsewhere and try again";
    return "";
}

// The name a backup takes unless told another: the title's with the local date and time, "TITLE
// (2026-12-15 0935).srm", so that one backup of many never meets another, nor the save file
// sfc-rom writes beside the game; "-2", "-3"... after the time for more in one minute. Empty when
// all are taken.
std::string backup_name(const std::string& title)
{
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);   // one thread: its static result is ours
    char stamp[32] = "undated";
    if (local)
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", local);
    for (int n = 1; n <= kMaxBackupNames; ++n) {
        std::string suffix = std::string(" (") + stamp;
        if (n > 1)
            suffix += '-' + std::to_string(n);
        suffix += ").srm";
        const std::string path = file_name_for_title(title, suffix.c_str());
        if (host_path_state(path.c_str()) == PathState::Free)
            return path;
    }
    return file_name_for_title(title, (std::string(" (") + stamp + ").srm").c_str());
}

// A file's size in words for a message: "3 MiB", "8 KiB", or "1000 bytes".
std::string size_words(uint64_t size)
{
    if (size >= 1024 * 1024 && size % (1024 * 1024) == 0)
        return std::to_string(size / (1024 * 1024)) + " MiB";
    if (size >= 1024 && size % 1024 == 0)
        return std::to_string(size / 1024) + " KiB";
    return std::to_string(size) + " bytes";
}

// What a file of size bytes that is not the RAM's size looks like, for the message that refuses it.
const char* looks_like(uint64_t size, uint32_t ram_size)
{
    if (size == kBusSize)
        return "a whole dump (FULL_DUMP.SFC), not a save";
    if (size > kMaxSaveRamSize)
        return "a ROM, not a save";
    if (size > ram_size)
        return "the save of a game with more battery RAM";
    return "the save of a game with less battery RAM";
}

// Whether a backup may be written to path: a file's name, free unless forced. Returns the exit
// status when the run ends here.
std::optional<ExitStatus> check_output(const std::string& path, bool force, const char* nothing_done)
{
    const PathState state = host_path_state(path.c_str());
    if (state == PathState::Special) {
        tell(nothing_done, "%s: %s; give a file's name", path.c_str(), kNotAFile);
        return ExitStatus::Usage;
    }
    if (!force && state != PathState::Free) {
        say_problem(kSaveProgram, output_exists_words(path), nothing_done);
        return ExitStatus::Usage;
    }
    return std::nullopt;
}

// Writes the save file into the RAM, opened to writes for it where the board's chip keeps it
// closed and closed again after, and reads it back. Returns the exit status.
ExitStatus write_and_verify(const Options& options, const Cartridge& cartridge, const std::string& kept)
{
    // A write the reader did not take shows in the read back: the RAM then holds what it held.
    ChipWrites chip;
    chip_write(chip, memory_maps[cartridge.map].save_ram_unlock);
    write_ram(cartridge, save_file, options.progress);
    if (!chip_undo(chip)) {
        tell(nullptr, "%s; the restore is not verified, and the battery RAM's earlier contents are "
             "in %s (sfc-save restore \"%s\")", chip_left_words(chip).c_str(), kept.c_str(), kept.c_str());
        return ExitStatus::NotVerified;
    }
    // Whatever went wrong on the way shows here: no write is taken for done until read back.
    if (!read_ram(cartridge, ram_after, true)) {
        const std::string left = ram_read.tally.chip.written.empty() ? "" : chip_left_words(ram_read.tally.chip) + "; ";
        tell(nullptr, "could not read the battery RAM back: %sthe restore is not verified; its "
             "earlier contents are in %s (sfc-save restore \"%s\")", left.c_str(), kept.c_str(), kept.c_str());
        return ExitStatus::NotVerified;
    }
    for (uint32_t i = 0; i < cartridge.ram_size; ++i) {
        if (ram_after[i] != save_file[i]) {
            tell(nullptr, "the battery RAM does not read back as %s: first difference at %s "
                 "(byte 0x%X of the file), 0x%02X where 0x%02X was written; its earlier "
                 "contents are in %s (sfc-save restore \"%s\")", options.file, bus_address_text(ram_bus_address(cartridge, i)).c_str(), i,
                           ram_after[i], save_file[i], kept.c_str(), kept.c_str());
            return ExitStatus::NotVerified;
        }
    }
    if (const std::string unsettled = unsettled_text(); !unsettled.empty()) {
        tell(nullptr, "the battery RAM reads back as %s, but %s of it never read the same three "
             "times: the restore is not verified; clean the cartridge's contacts and back it up to "
             "check (its earlier contents are in %s: sfc-save restore \"%s\")", options.file, unsettled.c_str(), kept.c_str(), kept.c_str());
        return ExitStatus::NotVerified;
    }
    console_printf("Restored %s: the battery RAM reads back the same\n", options.file);
    return ExitStatus::Done;
}

} // namespace

ExitStatus backup(const Options& options)
{
    const char* nothing_done = "nothing was written";
    // A file the user named is refused before the cartridge is read, not after.
    if (options.output)
        if (const auto status = check_output(options.output, options.force, nothing_done))
            return *status;
    Cartridge cartridge;
    if (const auto status = open_cartridge(options, &cartridge, nothing_done))
        return *status;
    const std::string path = options.output ? options.output : backup_name(cartridge.title);
    // Again, for the title's name, and for a file that appeared while the header was read.
    if (const auto status = check_output(path, options.force, nothing_done))
        return *status;
    // Made before the RAM is read, so that a folder that cannot take it is found first.
    OutputFile file;
    if (!output_open(file, path.c_str())) {
        say_problem(kSaveProgram, cannot_write_words(path, host_last_error()), nothing_done);
        return ExitStatus::File;
    }
    if (!read_ram(cartridge, ram_before, false)) {
        output_abandon(file);
        return tell_ram_unread("the battery RAM", nothing_done);
    }
    bool one_value = false;
    if (const auto status = check_ram_answers(cartridge, ram_before, nothing_done, &one_value)) {
        output_abandon(file);
        return *status;
    }
    if (!output_finish(file, ram_before, int32_t(cartridge.ram_size), options.force)) {
        say_problem(kSaveProgram, cannot_write_words(path, host_last_error()), nothing_done);
        return ExitStatus::File;
    }
    // The likeliest value of each byte is still worth more than no save at all, with the word.
    if (const std::string unsettled = unsettled_text(); !unsettled.empty()) {
        console_printf("Saved the battery RAM to %s, but %s of it never read the same three times: "
                       "the file holds the likeliest value of each; clean the cartridge's contacts "
                       "and back up again\n",
                       path.c_str(), unsettled.c_str());
        return ExitStatus::NotVerified;
    }
    console_printf("Saved the battery RAM to %s\n", path.c_str());
    // Kept, since a cleared RAM reads so, but never vouched for: it may be no RAM's at all.
    return one_value ? ExitStatus::NotVerified : ExitStatus::Done;
}

ExitStatus restore(const Options& options)
{
    const char* nothing_done = "nothing was sent to the cartridge";
    const InputFile input = look_at_input(options.file);
    if (!input.problem.empty()) {
        say_problem(kSaveProgram, input.problem, nothing_done);
        return ExitStatus::File;
    }
    if (input.size == 0) {
        tell(nothing_done, "%s is empty; name the save file to write into the RAM", options.file);
        return ExitStatus::File;
    }
    const int32_t size = read_file_at(options.file, save_file, int32_t(sizeof save_file), 0);
    if (size <= 0) {
        say_problem(kSaveProgram, cannot_read_words(options.file, "it cannot be opened"), nothing_done);
        return ExitStatus::File;
    }
    Cartridge cartridge;
    if (const auto status = open_cartridge(options, &cartridge, nothing_done))
        return *status;
    if (input.size != cartridge.ram_size) {
        tell(nothing_done, "%s is %s and this cartridge's battery RAM %s: it looks like %s; name this "
             "game's save", options.file, size_words(input.size).c_str(), size_words(cartridge.ram_size).c_str(),
             looks_like(input.size, cartridge.ram_size));
        return ExitStatus::File;
    }
    if (!read_ram(cartridge, ram_before, false))
        return tell_ram_unread("the battery RAM (to keep it)", nothing_done);
    // A RAM of one value throughout is proven by the read back, or the restore ends unverified.
    bool one_value = false;
    if (const auto status = check_ram_answers(cartridge, ram_before, nothing_done, &one_value))
        return *status;
    // Earlier contents that cannot be kept faithfully are no safety net to write over.
    if (const std::string unsettled = unsettled_text(); !unsettled.empty()) {
        tell(nothing_done, "%s of the battery RAM never read the same three times, so its contents "
             "cannot be kept faithfully; clean the cartridge's contacts and try again", unsettled.c_str());
        return ExitStatus::Reader;
    }
    // Nothing reads back differently where no RAM answers, if the file too is one value throughout.
    if (one_value && bytes_uniform(save_file, cartridge.ram_size)) {
        tell(nothing_done, "%s and %s is one value throughout too: reading it back could not tell a RAM "
             "from none", save_ram_problem(SaveRamShows::OneValue, cartridge.window, ram_before[0]).c_str(),
             options.file);
        return ExitStatus::Unusable;
    }
    // Every byte write is wear and risk for nothing when the RAM already holds the file.
    if (std::equal(ram_before, ram_before + cartridge.ram_size, save_file)) {
        console_printf("The battery RAM already holds %s: nothing was written\n", options.file);
        return ExitStatus::Done;
    }
    std::string why;
    const std::string kept = keep_before_restore(cartridge, &why);
    if (kept.empty()) {
        say_problem(kSaveProgram, "cannot keep the battery RAM's contents before the restore: " + why, nothing_done);
        return ExitStatus::File;
    }
    console_printf("The battery RAM as it was is kept in %s\n", kept.c_str());
    // From the first byte write on, stopping would leave the RAM half old, half new.
    host_hold_interrupts();
    const ExitStatus status = write_and_verify(options, cartridge, kept);
    if (host_release_interrupts() && status == ExitStatus::Done) {
        console_printf("Stopped as asked, after the restore was finished\n");
        return ExitStatus::Interrupted;
    }
    return status;
}
