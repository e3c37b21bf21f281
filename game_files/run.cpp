// A game's files made out of dumps or a read straight from the reader: the names checked before
// anything is read, the ROM, save RAM and slots taken out of the bus, the DATs asked, the set
// written all or none, and the record the report is made from.
#include "game_files.h"

#include "rom.h"
#include "direct.h"
#include "output.h"
#include "volume.h"

#include <algorithm>

namespace {

// A file the run writes, and what it is, for messages.
struct Output {
    const char* what;   // "ROM file"
    std::string path;
    const uint8_t* data;
    uint32_t length;
};

// A file the run reads, and what it is, for messages: a dump, a game file or a DAT file.
struct Input {
    const char* what;
    const char* path;
};

// Every file the run reads, known so far: the dumps or the game files, and the DAT files read (or,
// before they are, those named).
std::vector<Input> inputs_of(const RomRun& run, const RunChoice& choice)
{
    std::vector<Input> inputs;
    for (const std::string& game : choice.game_files)
        inputs.push_back({"game file", game.c_str()});
    if (!choice.games)
        for (const char* dump : choice.dumps)
            inputs.push_back({"dump", dump});
    if (run.dats_read.empty())
        for (const std::string& dat : choice.dats.named)
            inputs.push_back({"DAT file", dat.c_str()});
    for (const std::string& dat : run.dats_read)
        inputs.push_back({"DAT file", dat.c_str()});
    return inputs;
}

// The outputs as the set of files the device layer checks and writes.
std::vector<SetFile> set_of(const std::vector<Output>& outputs)
{
    std::vector<SetFile> set;
    for (const Output& output : outputs)
        set.push_back({output.path.c_str(), output.data, int32_t(output.length)});
    return set;
}

// Checks the run's outputs before anything is read from the reader or written: no input named
// twice, no output one of the inputs or of the other outputs, --force or not, and nothing in the
// way of any. Done, or the status the run ends with, with why.
ExitStatus outputs_refused(RomRun& run, const RunChoice& choice, const std::vector<Output>& outputs,
                           std::string* why)
{
    const std::vector<SetFile> set = set_of(outputs);
    const std::vector<Input> inputs = inputs_of(run, choice);
    std::vector<const char*> input_paths;
    for (const Input& input : inputs)
        input_paths.push_back(input.path);
    const SetCheck refused = check_file_set(set.data(), int(set.size()), input_paths, choice.force);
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
        run.stdout_into_input = true;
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

// A run that ends with nothing written, with why.
GameRun unwritten(ExitStatus status, const std::string& why)
{
    GameRun result;
    result.status = status;
    result.why = why;
    return result;
}

// The cartridge (or its dumps) refused for its own fault: what it is, why, and a stuck contact
// that may be why whatever the refusal says; the analysis goes with the answer.
GameRun refused(const RunChoice& choice, ExitStatus status, const std::string& message, const DumpAnalysis* analysis)
{
    const std::string subject = choice.dumps.empty()       ? "the cartridge in the reader"
                                : choice.dumps.size() == 1 ? choice.dumps[0]
                                                           : "the dumps";
    const std::string stuck = analysis ? stuck_lines_text(analysis->stuck_lines) : "";
    GameRun result = unwritten(status, subject + ": " + (stuck.empty() ? message : message + "; " + stuck));
    if (analysis) {
        result.analysed = true;
        result.analysis = *analysis;
    }
    return result;
}

// A judged cartridge that cannot be made into files: no usable header, for problem, or a banked
// ROM.
GameRun judged_refusal(const RunChoice& choice, ExitStatus status, const std::string& problem,
                       const DumpAnalysis& analysis)
{
    if (status == ExitStatus::Banked)
        return refused(choice, status, title_text(analysis.header) + ": " + analysis.problem, &analysis);
    return refused(choice, status, problem, &analysis);
}

// The outputs named on the command line (-o, --picture), known before anything is read.
std::vector<Output> named_outputs(const RunChoice& choice)
{
    std::vector<Output> named;
    if (choice.output)
        named.push_back({"ROM file", choice.output, nullptr, 0});
    if (choice.picture)
        named.push_back({"picture", choice.picture, nullptr, 0});
    return named;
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

// Whether the ROM is a known-good dump of a database read.
bool known_good(const DatDatabase& database, const RomHashes& hashes, uint32_t rom_size)
{
    return match_dat(database, rom_size, hashes).answer == DatAnswer::known_good;
}

// The files of the cartridges in the slots taken, out of the bus, named after the ROM file with
// the slot's ending, with their hashes and the databases' answer; their bytes in images, one each.
std::vector<SlotReport> slot_files(const RomRun& run, Bus& bus, const std::string& rom_path,
                                   std::vector<std::vector<uint8_t>>& images)
{
    std::vector<SlotReport> slots;
    for (const SlotTaken& taken : run.slots_taken) {
        SlotReport slot;
        slot.taken = taken;
        std::vector<uint8_t>& image = images.emplace_back(taken.size.size);
        if (taken.size.size) {
            extract_slot(bus, taken.slot, taken.size.size, image.data());
            slot.hashes = hash_rom(image.data(), taken.size.size);
            slot.database = database_verdict(run.database, taken.size.size, slot.hashes);
            slot.path = path_beside_rom(rom_path, taken.slot.suffix);
        }
        slots.push_back(slot);
    }
    return slots;
}

// Takes the ROM out of the bus into run.rom_image, with its hashes into result. A dump's ROM is
// known before the databases are read: they keep only what can answer for it, unless its size is
// in doubt, when either size may be the one they know, and a known-good dump of the other size
// settles the doubt. Done, or how the run ends, with why in result.
ExitStatus take_rom(RomRun& run, const RunChoice& choice, Bus& bus, DumpAnalysis& analysis, GameRun& result)
{
    const MemoryMap& map = memory_maps[analysis.map];
    const bool doubt = analysis.verdict == DumpVerdict::SizeInDoubt;
    extract_rom(bus, map, analysis.rom_size, run.rom_image.get());
    result.hashes = hash_rom(run.rom_image.get(), analysis.rom_size);
    if (!choice.dumps.empty()) {
        // The slots' cartridges are looked up too: then every entry is kept.
        const std::optional<DatWanted> wanted =
            doubt || !run.slots_taken.empty()
                ? std::nullopt
                : std::optional<DatWanted>(DatWanted{analysis.rom_size, result.hashes.crc32});
        if (const ExitStatus unread = load_run_dats(run, choice, wanted, &result.dats_passed_over, &result.why);
            unread != ExitStatus::Done)
            return unread;
    }
    if (doubt && !known_good(run.database, result.hashes, analysis.rom_size)) {
        extract_rom(bus, map, analysis.other_rom_size, run.rom_image.get());
        const RomHashes other = hash_rom(run.rom_image.get(), analysis.other_rom_size);
        if (known_good(run.database, other, analysis.other_rom_size)) {
            std::swap(analysis.rom_size, analysis.other_rom_size);
            result.hashes = other;
        } else {
            extract_rom(bus, map, analysis.rom_size, run.rom_image.get());
        }
    }
    return ExitStatus::Done;
}

// Writes the outputs as one set, all or none, once checked as every output of the run is. Done,
// or how the run ends, with why.
ExitStatus write_outputs(RomRun& run, const RunChoice& choice, const std::vector<Output>& outputs, std::string* why)
{
    if (const ExitStatus refusal = outputs_refused(run, choice, outputs, why); refusal != ExitStatus::Done)
        return refusal;
    const std::vector<SetFile> set = set_of(outputs);
    if (const int failed = write_file_set(set.data(), int(set.size()), choice.force); failed >= 0) {
        *why = cannot_write_words(outputs[size_t(failed)].path, host_last_error());
        return ExitStatus::File;
    }
    return ExitStatus::Done;
}

// The status of a game whose files were written: the verdict's, where bytes left unsettled never
// verify and a known-good dump does whatever its checksum says; and never verified when the save
// written is of one value throughout, which may be no RAM's at all, or a slot's file is proven by
// nothing.
ExitStatus written_status(const GameRun& result, bool one_value_save)
{
    const bool unsettled = result.checked && result.check.unsettled_bytes != 0;
    const ExitStatus judged =
        verdict_status(result.analysis.verdict, unsettled, !result.written.database.known_good.empty());
    const bool slot_unproven = std::any_of(result.slots.begin(), result.slots.end(), [](const SlotReport& slot) {
        return slot.taken.size.size && !slot_verified(slot);
    });
    return judged == ExitStatus::Done && (one_value_save || slot_unproven) ? ExitStatus::NotVerified : judged;
}

// Writes the game file, its save file, the slots' files and the picture out of the judged bus as
// one set, with what the report says of them; check holds what the reads straight from the reader,
// or several dumps, showed (nullptr for one dump file).
GameRun write_game(RomRun& run, const RunChoice& choice, Bus& bus, DumpAnalysis& analysis, const ReadCheck* check)
{
    GameRun result;
    if (const ExitStatus untaken = take_rom(run, choice, bus, analysis, result); untaken != ExitStatus::Done) {
        result.status = untaken;
        return result;
    }
    const MemoryMap& map = memory_maps[analysis.map];
    const BusWindow& ram_window = save_ram_window(analysis.header, map);
    uint8_t* save_ram = run.save_ram.data();
    extract_save_ram(bus, ram_window, analysis.save_ram_size, save_ram);
    WrittenFiles& written = result.written;
    written.database = database_verdict(run.database, analysis.rom_size, result.hashes);
    // A known-good dump is named as the database names it; any other after its own title, or its
    // CRC32 where the title was read wrong.
    const std::string& entry = written.database.known_good;
    written.rom_path = choice.output ? choice.output
                       : entry.empty() ? game_file_name(analysis, check, result.hashes.crc32, ".sfc")
                                       : file_name_for_title(entry, ".sfc");
    std::vector<Output> outputs = {{"ROM file", written.rom_path, run.rom_image.get(), analysis.rom_size}};
    // The save file passes sfc-save's checks: where no RAM answers, none is written.
    const SaveRamShows shows = analysis.save_ram_size ? judge_save_ram(bus, map, header_rom_size(analysis.header), ram_window,
                                                                       analysis.save_ram_size, save_ram)
                                                      : SaveRamShows::Ram;
    if (bus_failed(bus)) {
        result.status = ExitStatus::Reader;
        result.why = reader_lost_words("the cartridge");
        return result;
    }
    written.save_problem = save_ram_problem(shows, ram_window, save_ram[0]);
    if (analysis.save_ram_size && (shows == SaveRamShows::Ram || shows == SaveRamShows::OneValue)) {
        written.save_path = path_beside_rom(written.rom_path, ".srm");
        outputs.push_back({"save file", written.save_path, save_ram, analysis.save_ram_size});
    }
    std::vector<std::vector<uint8_t>> slot_images;
    result.slots = slot_files(run, bus, written.rom_path, slot_images);
    for (size_t i = 0; i < result.slots.size(); ++i)
        if (!result.slots[i].path.empty())
            outputs.push_back({result.slots[i].taken.slot.mini_cartridge ? "mini-cartridge file" : "memory pack file",
                               result.slots[i].path, slot_images[i].data(), uint32_t(slot_images[i].size())});
    std::string svg;
    if (choice.picture) {
        svg = bus_picture_svg(bus_picture(bus, analysis, check));
        written.picture_path = choice.picture;
        outputs.push_back({"picture", written.picture_path, reinterpret_cast<const uint8_t*>(svg.data()),
                           uint32_t(svg.size())});
    }
    if (const ExitStatus failed = write_outputs(run, choice, outputs, &result.why); failed != ExitStatus::Done) {
        result.status = failed;
        return result;
    }
    result.analysis = analysis;
    result.checked = check != nullptr;
    if (check)
        result.check = *check;
    result.status = written_status(result, !written.save_path.empty() && shows == SaveRamShows::OneValue);
    return result;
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
std::optional<ExitStatus> outputs_possible(RomRun& run, const RunChoice& choice, std::string* why)
{
    if (const ExitStatus refusal = outputs_refused(run, choice, named_outputs(choice), why); refusal != ExitStatus::Done)
        return refusal;
    // Before the title is read the game's files have no name: the folder is what is tried, and said.
    const std::string rom = choice.output ? choice.output : "game.sfc";
    const std::string shown = choice.output ? "" : "the game's files in this folder";
    if (!folder_takes(rom, int64_t(kMaxRomSize) + kMaxSaveRamSize, why, shown) ||
        (choice.picture && !folder_takes(choice.picture, 0, why)))
        return ExitStatus::File;
    return std::nullopt;
}

} // namespace

ExitStatus load_run_dats(RomRun& run, const RunChoice& choice, std::optional<DatWanted> wanted,
                         std::vector<std::string>* passed_over, std::string* why)
{
    const DatsRead read = load_chosen_dats(choice.dats, wanted, &run.database);
    *passed_over = read.passed_over;
    if (!read.refused.empty()) {
        *why = read.refused;
        return ExitStatus::Usage;
    }
    run.dats_read = read.files;
    return ExitStatus::Done;
}

ExitStatus games_ready(RomRun& run, const RunChoice& choice, std::vector<std::string>* passed_over,
                       std::string* why)
{
    // A game named twice, or named and in a folder named, or standard output into one.
    if (const ExitStatus refusal = outputs_refused(run, choice, {}, why); refusal != ExitStatus::Done)
        return refusal;
    if (const ExitStatus unread = load_run_dats(run, choice, std::nullopt, passed_over, why); unread != ExitStatus::Done)
        return unread;
    run.game_buffer = large_buffer(kGameFileBuffer);
    if (!run.game_buffer) {
        *why = "not enough memory to hold a game; close other programs and try again";
        return ExitStatus::File;
    }
    return ExitStatus::Done;
}

GameRun game_from_dumps(RomRun& run, const RunChoice& choice)
{
    run.bus_image = large_buffer(kBusSize);
    run.rom_image = large_buffer(kMaxRomSize);
    if (!run.bus_image || !run.rom_image)
        return unwritten(ExitStatus::File, "not enough memory to hold a dump; close other programs and try again");
    // A name mistyped, or a folder given, is a mistake on the command line, not a dump that fails.
    for (const char* dump : choice.dumps)
        if (const InputFile input = look_at_input(dump); !input.problem.empty())
            return unwritten(ExitStatus::Usage, input.problem);
    std::string why;
    if (const ExitStatus refusal = outputs_refused(run, choice, named_outputs(choice), &why); refusal != ExitStatus::Done)
        return unwritten(refusal, why);
    DirectRead& record = run.record;
    const DumpsLoad load = load_dumps(choice.dumps, run.bus_image.get(), record);
    switch (load.result) {
    case DumpsLoaded::NotADump:
        return unwritten(ExitStatus::Unusable, std::string(load.dump) + ": not a full dump: " + load.problem);
    case DumpsLoaded::Noise:
        return refused(choice, ExitStatus::Unusable,
                       "they differ in more than one byte in 64, too many to be reads of one cartridge: "
                       "is it seated? clean the contacts and dump again",
                       nullptr);
    case DumpsLoaded::Whole:
        break;
    }
    Bus bus = bus_of_image(run.bus_image.get());
    DumpAnalysis analysis = analyse_dump(bus, choice.map, choice.size);
    DataLevels levels;
    note_levels(levels, run.bus_image.get(), kBusSize);
    analysis.stuck_lines = stuck_data_lines(levels);
    // Bytes the dumps left open may be what the judgement stumbled on: say so, and what settles them.
    const std::string open_bytes =
        record.unsettled.count == 0 ? ""
                                    : "; the dumps differ in " + std::to_string(record.unsettled.count) +
                                          " bytes that no value settles, which may be why: dump again and add that dump";
    const ExitStatus status = verdict_status(analysis.verdict, record.unsettled.count != 0, false);
    if (!status_writes(status))
        return judged_refusal(choice, status, "not a full dump: " + analysis.problem + open_bytes, analysis);
    run.slots_taken = take_slots(record, bus, analysis, int(choice.dumps.size()));
    if (choice.dumps.size() == 1)
        return write_game(run, choice, bus, analysis, nullptr);
    const ReadCheck check = dumps_check(record, int(choice.dumps.size()));
    return write_game(run, choice, bus, analysis, &check);
}

GameRun game_from_reader(RomRun& run, const RunChoice& choice)
{
    run.rom_image = large_buffer(kMaxRomSize);
    if (!run.rom_image)
        return unwritten(ExitStatus::File, "not enough memory to hold the ROM; close other programs and try again");
    DirectRead& read = run.record;
    DumpAnalysis analysis{};
    std::string problem;
    DirectOptions direct{choice.map, choice.size, choice.progress};
    // A first read that is a known-good dump needs no second.
    if (!run.database.files.empty())
        direct.vouched = [&run](Bus& bus, const DumpAnalysis& taken) {
            extract_rom(bus, memory_maps[taken.map], taken.rom_size, run.rom_image.get());
            return known_good(run.database, hash_rom(run.rom_image.get(), taken.rom_size), taken.rom_size);
        };
    direct.before_read = [&run, &choice](std::string* why) { return outputs_possible(run, choice, why); };
    const ExitStatus status = read_cartridge(choice.drive, direct, read, analysis, &problem);
    if (!status_writes(status)) {
        // The cartridge's own faults are told with what the judgement saw of it.
        if (status == ExitStatus::Unusable || status == ExitStatus::Banked)
            return judged_refusal(choice, status, problem.empty() ? analysis.problem : problem, analysis);
        return unwritten(status, problem);
    }
    run.slots_taken = take_slots(read, read.bus, analysis, 0);
    const ReadCheck check = read_check(read);
    return write_game(run, choice, read.bus, analysis, &check);
}
