// Backup and restore of the battery RAM: the header and the map judged from samples (the ROM read
// when they do not settle it), the RAM read twice and mended through its window, written back in
// bounded batches of byte writes and checked by reading back.
#include "save.h"

#include "clock.h"

#include "rom.h"
#include "cart.h"
#include "direct.h"
#include "output.h"
#include "report.h"
#include "volume.h"

#include <algorithm>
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
    std::string suffix;          // a slot's ("-slot-a"), on the names of the files its RAM goes to
    bool clock = false;          // an SPC7110's clock, kept beside the RAM
    bool adapter = false;        // a Sufami Turbo adapter: the RAM is its slots'
    MiniCartridge slots[2];
};

constexpr const char* kSlotSuffix[2] = {"-slot-a", "-slot-b"};
constexpr char kSlotLetter[2] = {'A', 'B'};

uint8_t save_file[kMaxSaveRamSize + 1];   // one byte more, to tell a file that is too large
uint8_t ram_before[kMaxSaveRamSize];
uint8_t ram_after[kMaxSaveRamSize];

// The reads of a run: the header and the map's samples (and the ROM, when those do not settle
// the map), and the last read of the battery RAM.
DirectRead cartridge_read;
DirectRead ram_read;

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
// of reading for a large game), into *map: for when the samples do not settle it. Returns the
// exit status when the run ends here: the reader lost, or no map's checksum fits, so that where
// the RAM lies cannot be told.
std::optional<ExitStatus> weigh_maps_in_full(const Voice& voice, const std::string& title, int* map,
                                             MapEvidence* evidence, bool shown, const char* nothing_done)
{
    // Two lines, each within a console's 79 columns whatever the title's 21 characters.
    voice_line(voice, "%s: the bus's samples do not settle the memory map;\nreading the ROM to weigh each map in full",
               title.c_str());
    // A fresh read: the samples' blocks read twice before are not so on the new bus.
    cartridge_read = DirectRead{};
    cartridge_read.progress.draw = voice.progress;
    DirectOptions options;
    options.map_byte_breaks_ties = false;
    options.progress = shown;
    const DumpAnalysis analysis = read_direct(cartridge_read, options);
    if (bus_failed(cartridge_read.bus)) {
        voice.problem(reader_lost_words("the ROM (to tell its memory map)"), nothing_done);
        return ExitStatus::Reader;
    }
    if (analysis.verdict != DumpVerdict::Verified) {
        const std::string why = analysis.problem.empty()
                                    ? "the ROM's checksum fits no memory map, so where the battery RAM "
                                      "lies cannot be told"
                                    : analysis.problem;
        voice_problem(voice, nothing_done, "%s: %s; reseat the cartridge, clean its contacts and try again",
                      title.c_str(), why.c_str());
        return ExitStatus::Unusable;
    }
    *map = analysis.map;
    std::copy(analysis.evidence.begin(), analysis.evidence.end(), evidence);
    return std::nullopt;
}

// A slot and what it holds, in words: "slot A: TITLE, 8 KiB of RAM", "slot B: empty".
std::string slot_text(const Cartridge& cartridge, int slot)
{
    const MiniCartridge& mini = cartridge.slots[slot];
    std::string text = std::string("slot ") + kSlotLetter[slot] + ": ";
    if (!mini.present)
        return text + "empty";
    text += mini.title + ", ";
    return text + (mini.ram_size ? std::to_string(mini.ram_size / 1024) + " KiB of RAM" : "no RAM");
}

// Whether the cartridge, a LoROM one without battery RAM, is a Sufami Turbo adapter: a slot shows
// a mini-cartridge's header. Fills cartridge->slots and says what they hold.
bool find_slots(const Voice& voice, Cartridge* cartridge)
{
    Bus& bus = cartridge_read.bus;
    // Fetched first, then judged as the mended reads show them, as the cartridge's own header is.
    for (int slot = 0; slot < 2; ++slot)
        read_mini_cartridge(bus, slot);
    bool mended = true;
    while (mended && !bus_failed(bus))
        mended = read_again(cartridge_read, 0, kBusSize, 2, "samples again");
    for (int slot = 0; slot < 2; ++slot)
        cartridge->slots[slot] = read_mini_cartridge(bus, slot);
    if (bus_failed(bus) || (!cartridge->slots[0].present && !cartridge->slots[1].present))
        return false;
    cartridge->adapter = true;
    voice_line(voice, "%s: a Sufami Turbo adapter; %s; %s", cartridge->title.c_str(), slot_text(*cartridge, 0).c_str(),
               slot_text(*cartridge, 1).c_str());
    return true;
}

// Reads the header, and refuses a cartridge whose header does not verify (implausible, its
// checksum and complement not a pair, a map byte the table lacks, or not shown again where the
// map the bus shows puts it) or that has no battery RAM. The map is the one the bus shows, judged
// from samples (the header's block, each map's header copy, a few sectors of its mirrors), read
// twice and mended; only when they do not settle it is the ROM read to weigh the maps in full.
// Returns the exit status when the run ends here.
std::optional<ExitStatus> inspect_cartridge(const Voice& voice, Cartridge* cartridge, bool shown,
                                            const char* nothing_done)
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
        voice.problem(reader_lost_words("the cartridge's header"), nothing_done);
        return ExitStatus::Reader;
    }
    const HeaderJudgement judgement = judge_header(header);
    if (!header_plausible(judgement) || !judgement.checksum_pair) {
        voice_problem(voice, nothing_done,
                      "the cartridge's header at 00:FFC0 does not verify (%s); is the cartridge "
                      "seated? Reseat it, clean its contacts and try again",
                      header_problems(judgement).c_str());
        return ExitStatus::Unusable;
    }
    cartridge->title = title_text(header);
    if (map_for_byte(header.map_byte) < 0) {
        voice_problem(voice, nothing_done,
                      "%s: the map byte 0x%02X names no memory map this tool knows; where its "
                      "battery RAM lies cannot be told",
                      cartridge->title.c_str(), header.map_byte);
        return ExitStatus::Unusable;
    }
    cartridge->map = choose_map(bus, header, evidence.data());
    if (!samples_decide(evidence.data())) {
        if (const auto status =
                weigh_maps_in_full(voice, cartridge->title, &cartridge->map, evidence.data(), shown, nothing_done))
            return status;
    }
    const MemoryMap& map = memory_maps[cartridge->map];
    // A map that shows the header a second time is held to it; BS-X's special LoROM shows it once.
    const uint32_t copy_at = header_copy_address(map);
    if (copy_at != kBusSize && copy_at != kHeaderAddress && !evidence[cartridge->map].header_copy) {
        voice_problem(voice, nothing_done,
                      "%s: the header does not verify: the %s map shows it again at %s, and "
                      "the cartridge does not; reseat the cartridge and try again",
                      cartridge->title.c_str(), map.name, bus_address_text(header_copy_address(map)).c_str());
        return ExitStatus::Unusable;
    }
    cartridge->window = save_ram_window(header, map);
    cartridge->chip_map = chip_parts_needed(header);
    cartridge->rom_size = header_rom_size(header);
    cartridge->ram_size = save_ram_size(header);
    cartridge->clock = has_clock(header);
    if (cartridge->ram_size == 0 && cartridge->map == map_for_name("LoROM")) {
        const bool adapter = find_slots(voice, cartridge);
        if (bus_failed(bus)) {
            voice.problem(reader_lost_words("the Sufami Turbo adapter's slots"), nothing_done);
            return ExitStatus::Reader;
        }
        if (adapter)
            return std::nullopt;
    }
    if (cartridge->ram_size == 0) {
        voice_problem(voice, nothing_done, "%s: %s; there is no save to back up or restore", cartridge->title.c_str(),
                      no_save_ram_text(header).c_str());
        return ExitStatus::Unusable;
    }
    voice_line(voice, "%s: %s, %u KiB of battery RAM", cartridge->title.c_str(),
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
ExitStatus tell_ram_unread(const Voice& voice, const char* what, const char* outcome)
{
    if (!ram_read.tally.chip.written.empty()) {
        voice.problem(reader_lost_words(what) + "; " + chip_left_words(ram_read.tally.chip), outcome);
        return ExitStatus::Reader;
    }
    if (ram_read.tally.interrupted) {
        voice_problem(voice, outcome,
                      "interrupted while the cartridge's chip showed its battery RAM; the chip is back "
                      "as at power-on");
        return ExitStatus::Interrupted;
    }
    voice.problem(reader_lost_words(what), outcome);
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
std::optional<ExitStatus> check_ram_answers(const Voice& voice, const Cartridge& cartridge, const uint8_t* ram,
                                            const char* nothing_done, bool* one_value)
{
    const SaveRamShows shows = judge_save_ram(ram_read.bus, memory_maps[cartridge.map], cartridge.rom_size,
                                              cartridge.window, cartridge.ram_size, ram);
    if (bus_failed(ram_read.bus)) {
        voice.problem(reader_lost_words("the cartridge beside its battery RAM"), nothing_done);
        return ExitStatus::Reader;
    }
    const std::string problem = save_ram_problem(shows, cartridge.window, ram[0]);
    if (shows == SaveRamShows::OpenBus || shows == SaveRamShows::Rom) {
        voice_problem(voice, nothing_done,
                      "%s: %s, though the header says there is one; reseat the cartridge and try "
                      "again",
                      cartridge.title.c_str(), problem.c_str());
        return ExitStatus::Unusable;
    }
    *one_value = shows == SaveRamShows::OneValue;
    if (*one_value)
        voice_line(voice, "%s: %s", cartridge.title.c_str(), problem.c_str());
    return std::nullopt;
}

// Writes data into the battery RAM, kRestoreBatch byte writes to a write of CMD.CMD, with a
// progress line when shown.
void write_ram(const Voice& voice, const Cartridge& cartridge, const uint8_t* data, bool shown)
{
    CartAddress addresses[kRestoreBatch];
    int32_t count = 0;
    int32_t written = 0;
    bool told = false;
    Progress progress;
    progress.shown = shown;
    progress.draw = voice.progress;
    progress.verb = "Writing";
    progress_step(progress, "the battery RAM", cartridge.ram_size);
    const auto send = [&] {
        cart_write_bytes(addresses, data + written, count);
        written += count;
        progress_advance(progress, uint64_t(count));
        count = 0;
        if (!told && host_interrupt_came()) {
            progress_end(progress);
            voice_line(voice, "Interrupted: finishing the restore first (writing the rest of the "
                              "RAM and reading it back), then stopping");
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
std::optional<ExitStatus> open_cartridge(const Voice& voice, const SaveOptions& options, Cartridge* cartridge,
                                         const char* nothing_done)
{
    if (!take_reader(voice, options.drive, nothing_done))
        return ExitStatus::Reader;
    return inspect_cartridge(voice, cartridge, options.progress, nothing_done);
}

// Keeps the RAM's present contents in the first free <title>.before-restore[-N].srm, never over
// an existing file. Returns its name, or empty with *why in the helper programs' words.
std::string keep_before_restore(const Cartridge& cartridge, std::string* why)
{
    const auto name = [&](int n) {
        return file_name_for_title(cartridge.title + cartridge.suffix,
                                   n == 1 ? ".before-restore.srm"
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

// Where the file's own name begins in path, after its folders.
size_t name_start(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// Where the file name's extension (".srm") begins in path; its end for a name without one.
size_t extension_start(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > name_start(path) ? dot : path.size();
}

// The file the clock is kept in beside a save: its extension ".rtc" ("TITLE.srm": "TITLE.rtc").
std::string clock_path_for(const std::string& save)
{
    return save.substr(0, extension_start(save)) + ".rtc";
}

// The name a backup takes unless told another: the title's with the local date and time, "TITLE
// (2026-12-15 0935).srm", so that one backup of many never meets another, nor the save file
// sfc-rom writes beside the game; "-2", "-3"... after the time for more in one minute; a slot's
// suffix after those ("TITLE (2026-12-15 0935)-slot-a.srm"). With the clock, a name whose .rtc
// is free too.
std::string backup_name(const std::string& title, const std::string& suffix, bool clock)
{
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);   // one thread: its static result is ours
    char stamp[32] = "undated";
    if (local)
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", local);
    for (int n = 1; n <= kMaxBackupNames; ++n) {
        std::string ending = std::string(" (") + stamp;
        if (n > 1)
            ending += '-' + std::to_string(n);
        ending += ")" + suffix + ".srm";
        const std::string path = file_name_for_title(title, ending.c_str());
        if (host_path_state(path.c_str()) == PathState::Free &&
            (!clock || host_path_state(clock_path_for(path).c_str()) == PathState::Free))
            return path;
    }
    return file_name_for_title(title, (std::string(" (") + stamp + ")" + suffix + ".srm").c_str());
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
std::optional<ExitStatus> check_output(const Voice& voice, const std::string& path, bool force,
                                       const char* nothing_done)
{
    const PathState state = host_path_state(path.c_str());
    if (state == PathState::Special) {
        voice_problem(voice, nothing_done, "%s: %s; give a file's name", path.c_str(), kNotAFile);
        return ExitStatus::Usage;
    }
    if (!force && state != PathState::Free) {
        voice.problem(output_exists_words(path), nothing_done);
        return ExitStatus::Usage;
    }
    return std::nullopt;
}

// Writes the save file into the RAM, opened to writes for it where the board's chip keeps it
// closed and closed again after, and reads it back. Returns the exit status.
ExitStatus write_and_verify(const Voice& voice, const SaveOptions& options, const Cartridge& cartridge,
                            const std::string& kept)
{
    // A write the reader did not take shows in the read back: the RAM then holds what it held.
    ChipWrites chip;
    chip_write(chip, memory_maps[cartridge.map].save_ram_unlock);
    write_ram(voice, cartridge, save_file, options.progress);
    if (!chip_undo(chip)) {
        voice_problem(voice, nullptr,
                      "%s; the restore is not verified, and the battery RAM's earlier contents are "
                      "in %s (sfc-save restore \"%s\")",
                      chip_left_words(chip).c_str(), kept.c_str(), kept.c_str());
        return ExitStatus::NotVerified;
    }
    // Whatever went wrong on the way shows here: no write is taken for done until read back.
    if (!read_ram(cartridge, ram_after, true)) {
        const std::string left = ram_read.tally.chip.written.empty() ? "" : chip_left_words(ram_read.tally.chip) + "; ";
        voice_problem(voice, nullptr,
                      "could not read the battery RAM back: %sthe restore is not verified; its "
                      "earlier contents are in %s (sfc-save restore \"%s\")",
                      left.c_str(), kept.c_str(), kept.c_str());
        return ExitStatus::NotVerified;
    }
    for (uint32_t i = 0; i < cartridge.ram_size; ++i) {
        if (ram_after[i] != save_file[i]) {
            voice_problem(voice, nullptr,
                          "the battery RAM does not read back as %s: first difference at %s "
                          "(byte 0x%X of the file), 0x%02X where 0x%02X was written; its earlier "
                          "contents are in %s (sfc-save restore \"%s\")",
                          options.file, bus_address_text(ram_bus_address(cartridge, i)).c_str(), i, ram_after[i],
                          save_file[i], kept.c_str(), kept.c_str());
            return ExitStatus::NotVerified;
        }
    }
    if (const std::string unsettled = unsettled_text(); !unsettled.empty()) {
        voice_problem(voice, nullptr,
                      "the battery RAM reads back as %s, but %s of it never read the same three "
                      "times: the restore is not verified; clean the cartridge's contacts and back it up to "
                      "check (its earlier contents are in %s: sfc-save restore \"%s\")",
                      options.file, unsettled.c_str(), kept.c_str(), kept.c_str());
        return ExitStatus::NotVerified;
    }
    voice_line(voice, "Restored %s: the battery RAM reads back the same", options.file);
    return ExitStatus::Done;
}

// The slot's RAM as a cartridge of its own: its window and size, and the names of its files.
Cartridge slot_cartridge(const Cartridge& adapter, int slot)
{
    Cartridge one = adapter;
    one.title = adapter.slots[slot].title;
    one.window = slot_ram_window(slot);
    one.ram_size = adapter.slots[slot].ram_size;
    one.chip_map = nullptr;
    one.suffix = kSlotSuffix[slot];
    one.adapter = false;
    return one;
}

// Refuses a slot that holds no RAM to back up or restore: empty, a mini-cartridge without RAM, or
// one whose header states more than the slot's window shows. Returns the exit status then.
std::optional<ExitStatus> slot_refused(const Voice& voice, const Cartridge& adapter, int slot, const char* nothing_done)
{
    const MiniCartridge& mini = adapter.slots[slot];
    if (!mini.present || mini.ram_size == 0) {
        voice_problem(voice, nothing_done, "%s: %s; there is no save there to back up or restore",
                      adapter.title.c_str(), slot_text(adapter, slot).c_str());
        return ExitStatus::Unusable;
    }
    if (mini.ram_size > slot_ram_capacity()) {
        voice_problem(voice, nothing_done,
                      "%s: the mini-cartridge in slot %c states %u KiB of RAM, more than the slot "
                      "shows (%u KiB); reseat it and try again",
                      adapter.title.c_str(), kSlotLetter[slot], mini.ram_size / 1024, slot_ram_capacity() / 1024);
        return ExitStatus::Unusable;
    }
    return std::nullopt;
}

// The slot a save file's name says it belongs to: the one of "-slot-a" and "-slot-b" that its
// file name holds (either case), -1 for neither or both.
int slot_named(const char* path)
{
    std::string name = path;
    name = name.substr(name_start(name));
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    const bool a = name.find(kSlotSuffix[0]) != std::string::npos;
    const bool b = name.find(kSlotSuffix[1]) != std::string::npos;
    return a == b ? -1 : a ? 0 : 1;
}

// The file a slot's RAM goes to when -o names one for both slots: the slot's suffix before its
// extension ("saves.srm": "saves-slot-a.srm"), or after a name without one.
std::string slot_output(const std::string& output, int slot)
{
    const size_t at = extension_start(output);
    return output.substr(0, at) + kSlotSuffix[slot] + output.substr(at);
}

// Reads the clock with interrupts held, so that its chip enable is put back whatever comes, into
// nibbles. Returns the exit status when the run ends here (the reader lost, an interrupt); *read
// is false when the clock does not answer as one or never reads the same twice, which the backup
// tells and goes on without.
std::optional<ExitStatus> read_clock_held(const Voice& voice, uint8_t* nibbles, bool* read, const char* nothing_done)
{
    ChipWrites chip;
    host_hold_interrupts();
    const ClockResult result = read_clock(nibbles, chip);
    const bool interrupted = host_release_interrupts();
    if (result == ClockResult::Lost) {
        voice.problem(reader_lost_words("the clock") + (chip.written.empty() ? "" : "; " + chip_left_words(chip)),
                      nothing_done);
        return ExitStatus::Reader;
    }
    if (interrupted) {
        voice_problem(voice, nothing_done,
                      "interrupted while the clock was read; its chip enable ($4840) is back at 0");
        return ExitStatus::Interrupted;
    }
    *read = result == ClockResult::Done;
    if (result == ClockResult::Silent)
        voice_line(voice, "The clock does not answer at $4841 as an RTC-4513 does (no date there): it is not saved");
    if (result == ClockResult::Unsteady)
        voice_line(voice, "The clock never read the same twice: it is not saved; clean the cartridge's "
                          "contacts and back up again");
    return std::nullopt;
}

// Backs up the RAM of the cartridge (or of one of its slots) to path, and its clock beside it.
ExitStatus backup_ram(const Voice& voice, const SaveOptions& options, const Cartridge& cartridge,
                      const std::string& path)
{
    const char* nothing_done = "nothing was written";
    const std::string clock_path = cartridge.clock ? clock_path_for(path) : "";
    if (const auto status = check_output(voice, path, options.force, nothing_done))
        return *status;
    if (cartridge.clock) {
        if (clock_path == path) {
            voice_problem(voice, nothing_done, "%s would hold the clock too; name the save otherwise than .rtc",
                          path.c_str());
            return ExitStatus::Usage;
        }
        if (const auto status = check_output(voice, clock_path, options.force, nothing_done))
            return *status;
    }
    // Made before the RAM is read, so that a folder that cannot take it is found first.
    OutputFile file;
    if (!output_open(file, path.c_str())) {
        voice.problem(cannot_write_words(path, host_last_error()), nothing_done);
        return ExitStatus::File;
    }
    if (!read_ram(cartridge, ram_before, false)) {
        output_abandon(file);
        return tell_ram_unread(voice, "the battery RAM", nothing_done);
    }
    bool one_value = false;
    if (const auto status = check_ram_answers(voice, cartridge, ram_before, nothing_done, &one_value)) {
        output_abandon(file);
        return *status;
    }
    uint8_t clock[kClockRegisters];
    bool clock_read = false;
    if (cartridge.clock) {
        if (const auto status = read_clock_held(voice, clock, &clock_read, nothing_done)) {
            output_abandon(file);
            return *status;
        }
    }
    if (!output_finish(file, ram_before, int32_t(cartridge.ram_size), options.force)) {
        voice.problem(cannot_write_words(path, host_last_error()), nothing_done);
        return ExitStatus::File;
    }
    ExitStatus status = one_value || (cartridge.clock && !clock_read) ? ExitStatus::NotVerified : ExitStatus::Done;
    // The likeliest value of each byte is still worth more than no save at all, with the word.
    if (const std::string unsettled = unsettled_text(); !unsettled.empty()) {
        voice_line(voice,
                   "Saved the battery RAM to %s, but %s of it never read the same three times: "
                   "the file holds the likeliest value of each; clean the cartridge's contacts "
                   "and back up again",
                   path.c_str(), unsettled.c_str());
        status = ExitStatus::NotVerified;
    } else {
        voice_line(voice, "Saved the battery RAM to %s", path.c_str());
    }
    if (clock_read) {
        uint8_t bytes[kClockFileSize];
        clock_file_bytes(clock, uint64_t(std::time(nullptr)), bytes);
        if (!save_whole_file(clock_path.c_str(), bytes, kClockFileSize, options.force)) {
            voice.problem(cannot_write_words(clock_path, host_last_error()),
                          ("the battery RAM is saved in " + path + ", the clock is not").c_str());
            return ExitStatus::File;
        }
        voice_line(voice, "Saved the clock (%s) to %s", clock_text(clock).c_str(), clock_path.c_str());
    }
    // Kept, since a cleared RAM reads so, but never vouched for: it may be no RAM's at all.
    return status;
}

// Backs up the RAM of each slot of a Sufami Turbo adapter that holds some (or of the one
// options.slot names), each to a file of its own.
ExitStatus backup_slots(const Voice& voice, const SaveOptions& options, const Cartridge& adapter)
{
    const char* nothing_done = "nothing was written";
    if (options.slot >= 0) {
        if (const auto status = slot_refused(voice, adapter, options.slot, nothing_done))
            return *status;
    } else if (!adapter.slots[0].ram_size && !adapter.slots[1].ram_size) {
        voice_problem(voice, nothing_done,
                      "%s: no mini-cartridge in it has RAM; there is no save to back up or restore",
                      adapter.title.c_str());
        return ExitStatus::Unusable;
    }
    ExitStatus worst = ExitStatus::Done;
    for (int slot = 0; slot < 2; ++slot) {
        if (options.slot >= 0 && slot != options.slot)
            continue;
        if (!adapter.slots[slot].present || !adapter.slots[slot].ram_size) {
            voice_line(voice, "No file for %s", slot_text(adapter, slot).c_str());
            continue;
        }
        if (const auto status = slot_refused(voice, adapter, slot, nothing_done))
            return *status;
        const Cartridge one = slot_cartridge(adapter, slot);
        const std::string path = !options.output    ? backup_name(one.title, one.suffix, false)
                                 : options.slot >= 0 ? std::string(options.output)
                                                     : slot_output(options.output, slot);
        const ExitStatus status = backup_ram(voice, options, one, path);
        if (status != ExitStatus::Done && status != ExitStatus::NotVerified)
            return status;
        if (status != ExitStatus::Done)
            worst = status;
    }
    return worst;
}

// Chooses the slot a restore goes into on a Sufami Turbo adapter, and makes *cartridge that
// slot's RAM; refuses --slot on any other cartridge. Returns the exit status when the run ends here.
std::optional<ExitStatus> choose_restore_slot(const Voice& voice, const SaveOptions& options, Cartridge* cartridge,
                                              const char* nothing_done)
{
    if (!cartridge->adapter) {
        if (options.slot < 0)
            return std::nullopt;
        voice_problem(voice, nothing_done, "%s is no Sufami Turbo adapter: --slot goes with one",
                      cartridge->title.c_str());
        return ExitStatus::Usage;
    }
    const int slot = options.slot >= 0 ? options.slot : slot_named(options.file);
    if (slot < 0) {
        voice_problem(voice, nothing_done,
                      "the name %s says no slot (\"-slot-a\" or \"-slot-b\"); say which slot it goes "
                      "into with --slot a or --slot b",
                      options.file);
        return ExitStatus::Usage;
    }
    if (const auto status = slot_refused(voice, *cartridge, slot, nothing_done))
        return status;
    *cartridge = slot_cartridge(*cartridge, slot);
    voice_line(voice, "Restoring into slot %c", kSlotLetter[slot]);
    return std::nullopt;
}

// Reads the clock file beside the save into nibbles, when the cartridge has the clock: *path
// empty when there is none there (the clock is then left as it is). Returns the exit status when
// the file is there but cannot be used.
std::optional<ExitStatus> read_clock_file(const Voice& voice, const SaveOptions& options, std::string* path,
                                          uint8_t* nibbles, const char* nothing_done)
{
    *path = clock_path_for(options.file);
    if (*path == options.file) {
        voice_line(voice, "%s is the save itself, not the clock's file: the clock is left as it is", options.file);
        path->clear();
        return std::nullopt;
    }
    if (host_path_state(path->c_str()) == PathState::Free) {
        voice_line(voice, "No %s beside %s: the clock is left as it is", path->c_str(), options.file);
        path->clear();
        return std::nullopt;
    }
    const InputFile input = look_at_input(path->c_str());
    if (!input.problem.empty()) {
        voice.problem(input.problem, nothing_done);
        return ExitStatus::File;
    }
    uint8_t bytes[kClockFileSize + 1];
    if (input.size != kClockFileSize || read_file_at(path->c_str(), bytes, int32_t(sizeof bytes), 0) != kClockFileSize) {
        voice_problem(voice, nothing_done,
                      "%s holds %llu bytes, not the clock's %d; move it aside to leave the clock as it is",
                      path->c_str(), static_cast<unsigned long long>(input.size), kClockFileSize);
        return ExitStatus::File;
    }
    clock_from_file(bytes, nibbles);
    return std::nullopt;
}

// Sets the clock to nibbles (from path) and reads it back; interrupts held by the caller.
ExitStatus restore_clock(const Voice& voice, const std::string& path, const uint8_t* nibbles)
{
    ChipWrites chip;
    uint8_t back[kClockRegisters];
    const bool sent = write_clock(nibbles, chip);
    const ClockResult result = sent ? read_clock(back, chip) : ClockResult::Lost;
    if (!chip.written.empty()) {
        voice_problem(voice, nullptr, "%s; the clock is not verified", chip_left_words(chip).c_str());
        return ExitStatus::NotVerified;
    }
    if (result != ClockResult::Done || !std::equal(back, back + kClockRegisters, nibbles)) {
        voice_problem(voice, nullptr, "the clock does not read back as %s (%s written, %s read): it is not verified",
                      path.c_str(), clock_text(nibbles).c_str(),
                      result == ClockResult::Done ? clock_text(back).c_str() : "nothing");
        return ExitStatus::NotVerified;
    }
    voice_line(voice, "Set the clock to %s from %s: it reads back the same", clock_text(nibbles).c_str(), path.c_str());
    return ExitStatus::Done;
}

} // namespace

ExitStatus save_backup(const SaveOptions& options, const Voice& voice)
{
    const char* nothing_done = "nothing was written";
    // A file the user named is refused before the cartridge is read, not after.
    if (options.output)
        if (const auto status = check_output(voice, options.output, options.force, nothing_done))
            return *status;
    Cartridge cartridge;
    if (const auto status = open_cartridge(voice, options, &cartridge, nothing_done))
        return *status;
    if (cartridge.adapter)
        return backup_slots(voice, options, cartridge);
    if (options.slot >= 0) {
        voice_problem(voice, nothing_done, "%s is no Sufami Turbo adapter: --slot goes with one",
                      cartridge.title.c_str());
        return ExitStatus::Usage;
    }
    return backup_ram(voice, options, cartridge,
                      options.output ? options.output : backup_name(cartridge.title, "", cartridge.clock));
}

ExitStatus save_restore(const SaveOptions& options, const Voice& voice)
{
    const char* nothing_done = "nothing was sent to the cartridge";
    const InputFile input = look_at_input(options.file);
    if (!input.problem.empty()) {
        voice.problem(input.problem, nothing_done);
        return ExitStatus::File;
    }
    if (input.size == 0) {
        voice_problem(voice, nothing_done, "%s is empty; name the save file to write into the RAM", options.file);
        return ExitStatus::File;
    }
    const int32_t size = read_file_at(options.file, save_file, int32_t(sizeof save_file), 0);
    if (size <= 0) {
        voice.problem(cannot_read_words(options.file, "it cannot be opened"), nothing_done);
        return ExitStatus::File;
    }
    Cartridge cartridge;
    if (const auto status = open_cartridge(voice, options, &cartridge, nothing_done))
        return *status;
    if (const auto status = choose_restore_slot(voice, options, &cartridge, nothing_done))
        return *status;
    if (input.size != cartridge.ram_size) {
        voice_problem(voice, nothing_done,
                      "%s is %s and this cartridge's battery RAM %s: it looks like %s; name this "
                      "game's save",
                      options.file, size_words(input.size).c_str(), size_words(cartridge.ram_size).c_str(),
                      looks_like(input.size, cartridge.ram_size));
        return ExitStatus::File;
    }
    std::string clock_path;
    uint8_t clock[kClockRegisters];
    if (cartridge.clock) {
        if (const auto status = read_clock_file(voice, options, &clock_path, clock, nothing_done))
            return *status;
    }
    if (!read_ram(cartridge, ram_before, false))
        return tell_ram_unread(voice, "the battery RAM (to keep it)", nothing_done);
    // A RAM of one value throughout is proven by the read back, or the restore ends unverified.
    bool one_value = false;
    if (const auto status = check_ram_answers(voice, cartridge, ram_before, nothing_done, &one_value))
        return *status;
    // Earlier contents that cannot be kept faithfully are no safety net to write over.
    if (const std::string unsettled = unsettled_text(); !unsettled.empty()) {
        voice_problem(voice, nothing_done,
                      "%s of the battery RAM never read the same three times, so its contents "
                      "cannot be kept faithfully; clean the cartridge's contacts and try again",
                      unsettled.c_str());
        return ExitStatus::Reader;
    }
    // Nothing reads back differently where no RAM answers, if the file too is one value throughout.
    if (one_value && bytes_uniform(save_file, cartridge.ram_size)) {
        voice_problem(voice, nothing_done,
                      "%s and %s is one value throughout too: reading it back could not tell a RAM "
                      "from none",
                      save_ram_problem(SaveRamShows::OneValue, cartridge.window, ram_before[0]).c_str(), options.file);
        return ExitStatus::Unusable;
    }
    // Every byte write is wear and risk for nothing when the RAM already holds the file.
    const bool held_already = std::equal(ram_before, ram_before + cartridge.ram_size, save_file);
    std::string kept;
    if (held_already) {
        voice_line(voice, "The battery RAM already holds %s: nothing was written", options.file);
        if (clock_path.empty())
            return ExitStatus::Done;
    } else {
        std::string why;
        kept = keep_before_restore(cartridge, &why);
        if (kept.empty()) {
            voice.problem("cannot keep the battery RAM's contents before the restore: " + why, nothing_done);
            return ExitStatus::File;
        }
        voice_line(voice, "The battery RAM as it was is kept in %s", kept.c_str());
    }
    // From the first byte write on, stopping would leave the RAM half old, half new.
    host_hold_interrupts();
    ExitStatus status = held_already ? ExitStatus::Done : write_and_verify(voice, options, cartridge, kept);
    if (status == ExitStatus::Done && !clock_path.empty())
        status = restore_clock(voice, clock_path, clock);
    if (host_release_interrupts() && status == ExitStatus::Done) {
        voice_line(voice, "Stopped as asked, after the restore was finished");
        return ExitStatus::Interrupted;
    }
    return status;
}
