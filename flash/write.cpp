// The commands of sfc-flash: write a game onto the flash cartridge (erase, program, read back and
// program again what differs), erase the chip, and name the part.
#include "flash.h"

#include "rom.h"
#include "cart.h"
#include "direct.h"
#include "output.h"
#include "volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Rounds of programming and reading back before the differences left are reported.
constexpr int kMaxRounds = 3;
// What the verify reads through the read window at once.
constexpr uint32_t kVerifyRead = 0x10000;
// The differing addresses a failed write names.
constexpr uint32_t kMostNamed = 8;
// The reset writes after each program, by round: none at the reader's pace; where bytes were lost
// to a part still busy, more room for it in each round that programs them again.
constexpr int kPauseWrites[kMaxRounds] = {0, 4, 16};

uint8_t game_file[kGameFileBuffer];
uint8_t chip_bytes[kMaxRomSize];
uint8_t header_image[kBusSize];

// The game, without a copier's header.
struct Game {
    uint8_t* bytes;
    uint32_t size;
};

// The run's state once the part is known.
struct Writer {
    const Voice* voice;
    const MemoryMap* map;
    const FlashPart* part;
    Game game;
    Progress progress;
    bool interrupted = false;
    uint32_t limit = 0;   // the offsets the run writes: the game's size, or up to an interrupt
    uint32_t unsettled = 0;   // bytes of the last read back that no value won
    std::vector<FlashSector> erased;   // the sectors this run has erased, for a run cut short
};

// How an erase of sectors ended.
enum class Erase { Done, TimedOut, ReaderLost, Interrupted };

// The extended header (16 bytes before the header) to the vectors' end, where read_header looks.
constexpr uint32_t kHeaderFirst = kHeaderAddress - 0x10;
constexpr uint32_t kHeaderLength = 0x10 + kHeaderAndVectors;

// The map that the header in header_image (at kHeaderFirst) names: plausible, its checksum and
// complement a pair, and its map byte naming a map. -1 when it names none, or a chip board's
// power-on map (SA-1, S-DD1), which is no flash cartridge's wiring.
int map_of_header_image()
{
    Bus bus = bus_of_image(header_image);
    const RomHeader read = read_header(bus);
    const HeaderJudgement judgement = judge_header(read);
    if (!header_plausible(judgement) || !judgement.checksum_pair)
        return -1;
    const int map = map_for_byte(read.map_byte);
    return map >= 0 && memory_maps[map].chip == kNoMode ? map : -1;
}

// The map whose header the game holds at that map's place. -1 when none or more than one does.
int map_from_header(const Game& game)
{
    int found = -1;
    for (int m = 0; m < kMapCount; ++m) {
        if (memory_maps[m].chip != kNoMode)
            continue;
        const uint32_t header = memory_maps[m].header_offset;
        if (header < 0x10 || header + kHeaderAndVectors > game.size)
            continue;
        std::memcpy(header_image + kHeaderFirst, game.bytes + header - 0x10, kHeaderLength);
        if (map_of_header_image() != m)
            continue;
        if (found >= 0)
            return -1;
        found = m;
    }
    return found;
}

// Reads count bytes at the bus address into out. Returns success.
bool read_bus(uint32_t address, uint32_t count, uint8_t* out)
{
    if (cart_read(CartAddress(address), int32_t(count)) != int32_t(count))
        return false;
    std::memcpy(out, read_buffer, count);
    return true;
}

// Reads count bytes at the bus address into out, twice; where the two reads disagree, again,
// until each such byte has a value that won kVotesToSettle reads or kMostReads reads are done.
// Where they agree on other than expected (what the bytes should hold; nullptr when nothing is),
// the pair is set aside, for a dirty contact can repeat itself, and the reads after it are voted
// by the same rule, two of them at the least. out holds each byte's vote: a read that flipped a
// bit, once or twice alike, is no byte to program or erase again, and a byte that one read shows
// right is not taken for written. Counts the bytes no value won in writer.unsettled. Returns
// success.
bool read_steadily(Writer& writer, uint32_t address, uint32_t count, const uint8_t* expected, uint8_t* out)
{
    // Row r, the r-th read, is count bytes long.
    static uint8_t reads[kMostReads * kVerifyRead];
    const auto read_row = [&](uint8_t* row) { return read_bus(address, count, row); };
    uint8_t* const second = reads + count;
    if (!read_row(reads) || !read_row(second))
        return false;
    std::memcpy(out, reads, count);
    std::vector<uint32_t> unsteady;
    for (uint32_t i = 0; i < count; ++i)
        if (reads[i] != second[i] || (expected && reads[i] != expected[i]))
            unsteady.push_back(i);
    if (unsteady.empty())
        return true;
    const auto first = [&](uint32_t i) { return reads[i] == second[i] ? 2 : 0; };
    int made = 2;
    if (!read_until_settled(reads, count, &made, unsteady, first, read_row, writer.progress))
        return false;
    for (const uint32_t i : unsteady) {
        const Vote vote = rows_vote(reads, count, i, first(i), made);
        out[i] = vote.value;
        writer.unsettled += !vote.settled || made - first(i) < 2 ? 1 : 0;
    }
    return true;
}

// Reads the chip's offsets from first to end into chip_bytes, through the map, each byte read
// steadily. Returns success.
bool read_chip(Writer& writer, uint32_t first, uint32_t end)
{
    writer.progress.verb = "Reading";
    progress_step(writer.progress, "the cartridge back", uint64_t(2) * (end - first));
    writer.unsettled = 0;
    for (uint32_t offset = first; offset < end;) {
        uint32_t run;
        const uint32_t address = rom_bus_address(*writer.map, offset, &run);
        const uint32_t length = std::min({run, end - offset, kVerifyRead});
        if (address == kBusSize) {
            // Offsets the bus never shows (ExHiROM's behind banks 7E and 7F) are no part of the
            // game as the console sees it: taken as written.
            std::memcpy(chip_bytes + offset, writer.game.bytes + offset, length);
        } else if (!read_steadily(writer, address, length, writer.game.bytes + offset, chip_bytes + offset)) {
            return false;
        }
        offset += length;
        progress_advance(writer.progress, uint64_t(2) * length);
    }
    progress_end(writer.progress);
    return true;
}

// The bus address where the sector's first offset the bus shows lies, kBusSize for none.
uint32_t sector_address(const MemoryMap& map, const FlashSector& sector)
{
    uint32_t run;
    const uint32_t address = rom_bus_address(map, sector.first, &run);
    if (address == kBusSize && run < sector.size)
        return rom_bus_address(map, sector.first + run, &run);
    return address;
}

// The erase's line on a console: the sectors done and, once one has taken its time, the time the
// rest will take at that pace.
void draw_erase_line(const Writer& writer, int done, int count, uint32_t started_ms)
{
    if (!writer.progress.shown)
        return;
    char line[80];
    int length = std::snprintf(line, sizeof line, "Erasing: %d of %d sectors", done, count);
    if (done > 0) {
        // Whole seconds rounded up: no "0:00 left" while a sector is still to erase.
        const uint64_t left_ms = uint64_t(host_clock_ms() - started_ms) * uint32_t(count - done) / uint32_t(done);
        const auto left = uint32_t((left_ms + 999) / 1000);
        std::snprintf(line + length, sizeof line - size_t(length), ", %u:%02u left", left / 60, left % 60);
    }
    writer.voice->progress(line);
}

// Ends the erase's line on a console where the erase stopped it, lest what follows overwrite it.
void keep_erase_line(const Writer& writer)
{
    if (writer.progress.shown)
        writer.voice->line("");
}

// Erases the sectors one after another, noting each in writer.erased once it is begun; says so
// when one never finished. A sector's erase cannot be stopped halfway, so an interrupt is answered
// between two sectors (and before any is begun, or after the last, lest programming begin): what
// is left, and finish, are said.
Erase erase_sectors(Writer& writer, const std::vector<FlashSector>& sectors, const char* finish)
{
    if (sectors.empty())
        return Erase::Done;
    const int count = int(sectors.size());
    voice_line(*writer.voice, "Erasing %d %s", count, count == 1 ? "sector" : "sectors");
    const uint32_t started_ms = host_clock_ms();
    int done = 0;
    for (; done < count && !host_interrupt_came(); ++done) {
        draw_erase_line(writer, done, count, started_ms);
        const uint32_t address = sector_address(*writer.map, sectors[size_t(done)]);
        if (address == kBusSize)
            continue;
        writer.erased.push_back(sectors[size_t(done)]);
        // The line says the sectors done and the time left: the part's own seconds add nothing.
        const int32_t result = flash_erase_sector(CartAddress(address), [](uint32_t) {});
        if (result != 0)
            keep_erase_line(writer);
        if (result == kEraseReaderLost)
            return Erase::ReaderLost;
        if (result != 0) {
            voice_problem(*writer.voice, nullptr,
                          "the sector at %s did not finish erasing within two minutes: the part may be worn out; "
                          "write onto another cartridge",
                          bus_address_text(address).c_str());
            return Erase::TimedOut;
        }
    }
    if (writer.progress.shown)
        writer.voice->progress("");
    if (host_interrupt_came()) {
        voice_line(*writer.voice, "Stopped as asked: %d of %d sectors erased; %s", done, count, finish);
        return Erase::Interrupted;
    }
    voice_line(*writer.voice, "Erased %d %s", count, count == 1 ? "sector" : "sectors");
    return Erase::Done;
}

// Says that the reader was lost, naming the sectors the run erased (what --resume, or another
// erase, must finish); returns the status that says so.
ExitStatus reader_lost(const Writer& writer, const char* finish)
{
    std::string sectors;
    for (size_t i = 0; i < writer.erased.size() && i < kMostNamed; ++i) {
        const FlashSector& sector = writer.erased[i];
        sectors += (i == 0 ? "" : ", ") + bus_address_text(sector_address(*writer.map, sector)) + " (offsets " +
                   hex_number(sector.first, 1) + "-" + hex_number(sector.first + sector.size - 1, 1) + ")";
    }
    if (writer.erased.size() > kMostNamed)
        sectors += ", ...";
    if (writer.erased.empty()) {
        voice_problem(*writer.voice, nullptr,
                      "the reader was lost (unplugged, or its drive gone) before anything was erased; check that it "
                      "is plugged in and try again");
    } else {
        voice_problem(*writer.voice, nullptr,
                      "the reader was lost (unplugged, or its drive gone): %d %s erased and may hold only part of "
                      "what belongs there: %s; %s",
                      int(writer.erased.size()), writer.erased.size() == 1 ? "sector was" : "sectors were",
                      sectors.c_str(), finish);
    }
    return ExitStatus::Reader;
}

// Erases the whole chip, noting the whole part in writer.erased. The part takes no command while
// it erases, so an interrupt waits for the end, which the user is told before it begins.
Erase erase_chip(Writer& writer)
{
    voice_line(*writer.voice, "Erasing the whole chip: this cannot be stopped once begun, and can take a "
                              "minute or two; an interrupt is answered once it ends");
    writer.erased.push_back({0, writer.part->size});
    const int32_t result = flash_erase_chip([&writer](uint32_t seconds) {
        if (writer.progress.shown)
            writer.voice->progress("Erasing the whole chip: " + std::to_string(seconds) + " s");
    });
    keep_erase_line(writer);
    if (result == 0 || result == kEraseReaderLost)
        return result == 0 ? Erase::Done : Erase::ReaderLost;
    voice_problem(*writer.voice, nullptr,
                  "the chip did not finish erasing within two minutes: the part may be worn out; write onto "
                  "another cartridge");
    return Erase::TimedOut;
}

// Programs the offsets, whole batches at a time; once an interrupt has come, stops after the
// batch under way and narrows the run to the offsets below the first one not programmed. A batch
// takes milliseconds, where the rest of a sector would take seconds at the reader's pace: longer
// than a closing console waits for a program.
void program(Writer& writer, const std::vector<uint32_t>& offsets, int round)
{
    if (offsets.empty())
        return;
    const bool bypass = writer.part->unlock_bypass;
    const Pacing pacing{.bypass = bypass, .pause_writes = kPauseWrites[round - 1]};
    writer.progress.verb = "Writing";
    progress_step(writer.progress, "the game", offsets.size());
    if (bypass)
        enter_unlock_bypass();
    CartAddress addresses[kByteWriteBatch];
    uint8_t values[kByteWriteBatch];
    size_t next = 0;
    // A future block write of the reader's, were its meaning known, would send a batch's bytes
    // here instead of their program cycles.
    while (next < offsets.size()) {
        const size_t first = next;
        const int32_t count = fill_batch(*writer.map, writer.game.bytes, offsets, &next, pacing, addresses, values);
        // A batch the reader did not take is found by the read back, and programmed again.
        cart_write_bytes(addresses, values, count);
        progress_advance(writer.progress, next - first);
        if (!writer.interrupted && host_interrupt_came()) {
            writer.interrupted = true;
            if (next < offsets.size())
                writer.limit = std::min(writer.limit, offsets[next]);
            progress_end(writer.progress);
            voice_line(*writer.voice, "Interrupted: reading back what was written, then stopping");
            break;
        }
    }
    if (bypass)
        leave_unlock_bypass();
    reset_flash();
    progress_end(writer.progress);
}

// "3 bytes differ, at 80:8000 (offset 0x0), ...": the first few of them, below the run's limit.
std::string differences_text(const Writer& writer, const RoundPlan& plan)
{
    std::vector<uint32_t> differing;
    for (uint32_t offset = 0; offset < writer.limit; ++offset)
        if (chip_bytes[offset] != writer.game.bytes[offset])
            differing.push_back(offset);
    std::string text = std::to_string(differing.size()) + (differing.size() == 1 ? " byte differs" : " bytes differ");
    text += plan.erase.empty() ? "" : " (some need an erase)";
    for (size_t i = 0; i < differing.size() && i < kMostNamed; ++i) {
        uint32_t run;
        const uint32_t offset = differing[i];
        text += i == 0 ? ", at " : ", ";
        text += bus_address_text(rom_bus_address(*writer.map, offset, &run)) + " (offset " + hex_number(offset, 1) + ")";
    }
    return text + (differing.size() > kMostNamed ? ", ..." : "");
}

// What the chip holds against the game, below the run's limit; a byte the game leaves at 0xFF
// that still reads 0xFF after an erase counts as written.
RoundPlan compare(const Writer& writer)
{
    return plan_round(*writer.part, writer.game.bytes, chip_bytes, writer.limit);
}

// Whether the round has nothing to erase or program: the chip reads back as the game.
bool nothing_left(const RoundPlan& plan)
{
    return plan.erase.empty() && plan.program.empty();
}

// What a run that reads back makes of the part: how it should read and what to do when it cannot
// tell.
struct Aim {
    const char* reads;    // "as the game", "erased"
    const char* run;      // "the write"
    const char* again;    // "write it again with --resume"
};

const Aim kWriteAim = {"as the game", "the write", "write it again with --resume"};
const Aim kEraseAim = {"erased", "the erase", "erase it again"};

// The verdict on a chip that reads back as it should: Done when every byte of the last read back
// settled; otherwise says so, NotVerified.
ExitStatus settled_verdict(const Writer& writer, const Aim& aim)
{
    if (writer.unsettled == 0)
        return ExitStatus::Done;
    voice_problem(*writer.voice, nullptr,
                  "the cartridge reads back %s, but %u %s never read the same three times: %s is not verified; clean "
                  "the cartridge's contacts and %s",
                  aim.reads, writer.unsettled, writer.unsettled == 1 ? "byte of it" : "bytes of it", aim.run,
                  aim.again);
    return ExitStatus::NotVerified;
}

// Erases, programs and reads back until the chip holds the game, three rounds at most; the
// first round's plan is given (with --resume, from a read of the chip). Returns the exit status.
ExitStatus write_rounds(Writer& writer, RoundPlan plan, bool chip_erase, const char* finish)
{
    if (!chip_erase && nothing_left(plan))
        return settled_verdict(writer, kWriteAim);
    for (int round = 1; round <= kMaxRounds; ++round) {
        if (round > 1)
            voice_line(*writer.voice, "Round %d: programming again what differs", round);
        const bool chip = round == 1 && chip_erase;
        const Erase erase = chip ? erase_chip(writer) : erase_sectors(writer, plan.erase, finish);
        if (erase == Erase::ReaderLost)
            return reader_lost(writer, finish);
        if (erase == Erase::TimedOut)
            return ExitStatus::NotVerified;
        if (erase == Erase::Interrupted)
            return ExitStatus::Interrupted;
        if (chip && host_interrupt_came()) {
            voice_line(*writer.voice, "Stopped as asked once the chip was erased; %s", finish);
            return ExitStatus::Interrupted;
        }
        program(writer, plan.program, round);
        if (!read_chip(writer, 0, writer.limit))
            return reader_lost(writer, finish);
        plan = compare(writer);
        if (nothing_left(plan))
            return settled_verdict(writer, kWriteAim);
    }
    voice_problem(*writer.voice, nullptr,
                  "the cartridge does not read back as the game after %d rounds: %s; clean its contacts and write it "
                  "again with --resume",
                  kMaxRounds, differences_text(writer, plan).c_str());
    return ExitStatus::NotVerified;
}

// Reads the game file, leaving out a copier's header. Returns the exit status when the run ends
// here, having said why: a file that cannot be read, or one too large to be any cartridge's game.
std::optional<ExitStatus> read_game(const Voice& voice, const char* path, Game* game, const char* nothing_done)
{
    const GameFile file = read_game_file(path, game_file);
    switch (file.result) {
    case GameFileRead::Game:
        *game = {file.game.bytes, file.game.size};
        return std::nullopt;
    case GameFileRead::Unreadable:
        voice.problem(cannot_read_words(path, "it cannot be opened, or it is empty"), nothing_done);
        return ExitStatus::File;
    case GameFileRead::TooSmall:
        voice_problem(voice, nothing_done, "%s %s; name the game's file", path, file.problem.c_str());
        return ExitStatus::File;
    case GameFileRead::TooLarge:
        break;
    }
    voice_problem(voice, nothing_done, "%s %s: it is no game; name the game's file", path, file.problem.c_str());
    return ExitStatus::Unusable;
}

// Lays a game whose size is not a power of two out as its board would show it, up to the next
// power of two where the part has room: the part past its largest power of two repeated, so that
// the cartridge answers as the original board and its checksum fits.
void mirror_remainder(Game* game, uint32_t room)
{
    uint32_t whole = 1;
    while (whole * 2 <= game->size)
        whole *= 2;
    // No remainder to lay out: a whole power of two, or (were it ever asked) nothing at all.
    if (whole >= game->size || whole * 2 > room)
        return;
    uint8_t* bytes = game->bytes;
    const uint32_t remainder = game->size - whole;
    for (uint32_t offset = game->size; offset < whole * 2; ++offset)
        bytes[offset] = bytes[whole + (offset - whole) % remainder];
    game->size = whole * 2;
}

// Holds the reader and identifies the flash part, refusing a cartridge with none that this tool
// knows. Returns the exit status when the run ends here.
std::optional<ExitStatus> open_flash(const FlashOptions& options, const Voice& voice, CartAddress id_address,
                                     FlashId* id, const char* nothing_done)
{
    if (!take_reader(voice, options.drive, nothing_done))
        return ExitStatus::Reader;
    *id = identify_flash(id_address);
    if (id->reader_failed) {
        voice.problem(reader_lost_words("the cartridge"), nothing_done);
        return ExitStatus::Reader;
    }
    if (!id->answered) {
        voice_problem(voice, nothing_done,
                      "no flash chip answers: this cartridge cannot be written; use a flash (reproduction) cartridge, "
                      "its contacts clean");
        return ExitStatus::Unusable;
    }
    if (!id->part) {
        voice_problem(voice, nothing_done,
                      "the cartridge answers as %s, which this tool does not know the sectors of; use a cartridge of "
                      "a part sfc-flash id names",
                      part_text(*id).c_str());
        return ExitStatus::Unusable;
    }
    voice_line(voice, "Flash: %s", part_text(*id).c_str());
    return std::nullopt;
}

// The map that the header of the game on the cartridge names (read where every map shows it,
// steadily), -1 when it names none; nothing when the reader could not be read.
std::optional<int> map_of_cartridge(Writer& writer)
{
    if (!read_steadily(writer, kHeaderFirst, kHeaderLength, nullptr, header_image + kHeaderFirst))
        return std::nullopt;
    return map_of_header_image();
}

// Where chip offset 0 shows when no game names the map: 00:8000, which every map shows a ROM
// offset at whose low bits are 0, where the codes repeat.
constexpr CartAddress kIdAddress = 0x8000;

CartAddress id_address_of(int map)
{
    uint32_t run;
    return map >= 0 ? CartAddress(rom_bus_address(memory_maps[map], 0, &run)) : kIdAddress;
}

} // namespace

ExitStatus flash_write(const FlashOptions& options, const Voice& voice)
{
    const char* nothing_done = "nothing was erased";
    Writer writer;
    writer.voice = &voice;
    writer.progress.draw = voice.progress;
    if (const auto status = read_game(voice, options.game, &writer.game, nothing_done))
        return *status;
    const int map = options.map >= 0 ? options.map : map_from_header(writer.game);
    if (map < 0) {
        voice_problem(voice, nothing_done,
                      "%s: no header tells its memory map; give --map lorom, hirom or exhirom as the board is wired",
                      options.game);
        return ExitStatus::Unusable;
    }
    writer.map = &memory_maps[map];
    if (!rom_shown(*writer.map, writer.game.size)) {
        voice_problem(voice, nothing_done,
                      "%s: %u KiB is more than the %s map shows; give the map of a board that holds it", options.game,
                      writer.game.size / 1024, writer.map->name);
        return ExitStatus::Unusable;
    }
    FlashId id;
    if (const auto status = open_flash(options, voice, id_address_of(map), &id, nothing_done))
        return *status;
    writer.part = id.part;
    if (writer.game.size > writer.part->size) {
        voice_problem(voice, nothing_done,
                      "%s holds %u KiB and the flash part %u KiB: the game does not fit; use a cartridge of a larger "
                      "part",
                      options.game, writer.game.size / 1024, writer.part->size / 1024);
        return ExitStatus::Unusable;
    }
    const uint32_t game_size = writer.game.size;
    mirror_remainder(&writer.game, std::min(writer.part->size, writer.map->rom_limit));
    writer.limit = writer.game.size;
    writer.progress.shown = options.progress;
    if (writer.game.size == game_size)
        voice_line(voice, "Writing %s: %u KiB, %s", options.game, game_size / 1024, writer.map->name);
    else
        voice_line(voice, "Writing %s: %u KiB, %s, its last %u KiB again up to %u KiB as the board mirrors them",
                   options.game, game_size / 1024, writer.map->name, (game_size - writer.game.size / 2) / 1024,
                   writer.game.size / 1024);
    // From the first erase on, stopping at once would leave a sector half written.
    host_hold_interrupts();
    RoundPlan plan;
    if (options.resume) {
        if (!read_chip(writer, 0, writer.limit)) {
            voice.problem(reader_lost_words("the cartridge"), nothing_done);
            host_release_interrupts();
            return ExitStatus::Reader;
        }
        plan = compare(writer);
    } else {
        if (!options.chip_erase)
            plan.erase = sectors_below(*writer.part, writer.game.size);
        for (uint32_t offset = 0; offset < writer.game.size; ++offset) {
            uint32_t run;
            if (writer.game.bytes[offset] != 0xFF && rom_bus_address(*writer.map, offset, &run) != kBusSize)
                plan.program.push_back(offset);
        }
    }
    const std::string finish = std::string("sfc-flash write ") + options.game + " --resume finishes the write";
    const ExitStatus status = write_rounds(writer, plan, options.chip_erase && !options.resume, finish.c_str());
    const bool interrupted = host_release_interrupts() || writer.interrupted;
    if (status != ExitStatus::Done)
        return status;
    if (interrupted && writer.limit < writer.game.size) {
        voice_line(voice,
                   "Stopped as asked: the first %u of %u KiB are written and read back the same; "
                   "sfc-flash write %s --resume writes the rest",
                   writer.limit / 1024, writer.game.size / 1024, options.game);
        return ExitStatus::Interrupted;
    }
    voice_line(voice, "Wrote %s: the cartridge reads back the same", options.game);
    return interrupted ? ExitStatus::Interrupted : ExitStatus::Done;
}

ExitStatus flash_erase(const FlashOptions& options, const Voice& voice)
{
    const char* nothing_done = "nothing was erased";
    FlashId id;
    if (const auto status = open_flash(options, voice, id_address_of(options.map), &id, nothing_done))
        return *status;
    Writer writer;
    writer.voice = &voice;
    writer.progress.draw = voice.progress;
    writer.part = id.part;
    writer.progress.shown = options.progress;
    // The map the sectors are reached and read back through: the one given, or the one the
    // header of the game on the cartridge names. Another would reach other sectors than it
    // names, or only some of them.
    int map = options.map;
    if (map < 0) {
        const std::optional<int> found = map_of_cartridge(writer);
        if (!found) {
            voice.problem(reader_lost_words("the cartridge"), nothing_done);
            return ExitStatus::Reader;
        }
        map = *found;
        if (map < 0) {
            voice_problem(voice, nothing_done,
                          "the cartridge's header names no memory map (an erased or damaged part, or no game); give "
                          "--map lorom, hirom or exhirom as the board is wired");
            return ExitStatus::Unusable;
        }
        voice_line(voice, "The cartridge's header names the %s map", memory_maps[map].name);
    }
    writer.map = &memory_maps[map];
    const uint32_t reached = std::min(id.part->size, writer.map->rom_limit);
    if (reached < id.part->size && !options.chip_erase)
        voice_line(voice,
                   "The %s map reaches %u KiB of the part's %u KiB: only those are erased "
                   "(--chip-erase erases it all)",
                   writer.map->name, reached / 1024, id.part->size / 1024);
    host_hold_interrupts();
    const Erase erase = options.chip_erase ? erase_chip(writer)
                                           : erase_sectors(writer, sectors_below(*id.part, reached),
                                                           "sfc-flash erase erases the part again");
    if (erase == Erase::Interrupted) {
        host_release_interrupts();
        return ExitStatus::Interrupted;
    }
    // What the map reaches is read back: it must all read 0xFF.
    std::fill(game_file, game_file + reached, uint8_t(0xFF));
    writer.game = {.bytes = game_file, .size = reached};
    writer.limit = reached;
    const bool read_back = erase == Erase::Done && read_chip(writer, 0, reached);
    const bool interrupted = host_release_interrupts();
    const char* finish = "sfc-flash erase erases them again";
    if (erase == Erase::ReaderLost || (erase == Erase::Done && !read_back))
        return reader_lost(writer, finish);
    if (erase == Erase::TimedOut)
        return ExitStatus::NotVerified;
    if (std::any_of(chip_bytes, chip_bytes + reached, [](uint8_t b) { return b != 0xFF; })) {
        voice_problem(voice, nullptr,
                      "the cartridge does not read back erased through the %s map: %s; give --map as the board is "
                      "wired, or --chip-erase",
                      writer.map->name, differences_text(writer, {}).c_str());
        return ExitStatus::NotVerified;
    }
    if (const ExitStatus status = settled_verdict(writer, kEraseAim); status != ExitStatus::Done)
        return status;
    voice_line(voice, "Erased the flash part: it reads back erased");
    return interrupted ? ExitStatus::Interrupted : ExitStatus::Done;
}

ExitStatus flash_id(const FlashOptions& options, const Voice& voice)
{
    FlashId id;
    if (const auto status =
            open_flash(options, voice, id_address_of(options.map), &id, "nothing was erased or written"))
        return *status;
    const FlashPart& part = *id.part;
    const std::vector<FlashSector> sectors = sectors_below(part, part.size);
    voice_line(voice, "%d sectors; unlock bypass: %s", int(sectors.size()), part.unlock_bypass ? "yes" : "no");
    return ExitStatus::Done;
}
