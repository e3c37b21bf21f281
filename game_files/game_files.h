// sfc-rom's library: a game's files made out of dumps or a read straight from the reader and
// written as one set, with what the report says of them; and game files checked against the DATs.
#pragma once

#include "dat.h"
#include "direct.h"
#include "rom.h"
#include "report.h"
#include "status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- A run ---------------------------------------------------------------------------------------

// What the command line chose for a run: what it reads, the files it writes, what it takes as
// given instead of finding it.
struct RunChoice {
    std::vector<const char*> dumps;        // one, or several of one cartridge to vote; none to read the reader
    std::vector<std::string> game_files;   // the game files checked, each folder's in its place
    bool games = false;                    // the files named are game files (or folders of them), not dumps
    const char* output = nullptr;          // the ROM file, instead of a name from the title or the DAT
    const char* picture = nullptr;         // the picture of the bus, when wanted
    bool force = false;                    // replace files that exist
    int map = -1;                          // forced map, -1 to find it
    uint32_t size = 0;                     // forced real ROM size, 0 to find it
    const char* drive = nullptr;           // the reader's drive, nullptr to look for it
    bool progress = false;                 // draw the direct read's progress line
    DatChoice dats;
};

// The state of one run: the dump and the ROM and save RAM taken out of it, the databases read, the
// reads' (or the dumps') record, the slots taken. The large buffers are large_buffer's, taken when
// the run needs them and the only ones of their size it holds.
struct RomRun {
    LargeBuffer bus_image;                 // kBusSize bytes, the dump (or the dumps voted)
    LargeBuffer rom_image;                 // kMaxRomSize bytes, the ROM taken out of the bus
    LargeBuffer game_buffer;               // kGameFileBuffer bytes, for the game files checked
    std::vector<uint8_t> save_ram = std::vector<uint8_t>(kMaxSaveRamSize);
    DatDatabase database;
    std::vector<std::string> dats_read;    // never written over
    DirectRead record;
    std::vector<SlotTaken> slots_taken;
    bool stdout_into_input = false;        // standard output goes into a file the run reads
};

// How a run that makes a game's files ended. Written (status_writes(status)): the report's record.
// Otherwise nothing was written and why says so, with the analysis when the refusal is the
// cartridge's own (its title and chip, for the JSON answer).
struct GameRun {
    ExitStatus status = ExitStatus::Done;
    std::string why;
    bool analysed = false;
    DumpAnalysis analysis{};
    RomHashes hashes{};
    WrittenFiles written;
    bool checked = false;                  // check holds what the reads or the dumps showed
    ReadCheck check{};
    std::vector<SlotReport> slots;
    std::vector<std::string> dats_passed_over;   // a data folder's files that are no DAT, with why
};

// The dumps of choice.dumps turned into the game's files. Nothing is read before the files'
// names are checked; the DATs are read once the ROM is known.
GameRun game_from_dumps(RomRun& run, const RunChoice& choice);

// The cartridge in the reader turned into the game's files, the reader held for the read. The
// DATs are read before it (load_run_dats): a first read that is a known-good dump needs no second.
GameRun game_from_reader(RomRun& run, const RunChoice& choice);

// Reads the run's DAT files into run.database, keeping only the entries that can answer for
// wanted when it is known. Done, or Usage with why for a file named that is no DAT; a file found
// in a data folder that is no DAT is passed over, "FILE: why" in *passed_over, lest it stop every
// run.
ExitStatus load_run_dats(RomRun& run, const RunChoice& choice, std::optional<DatWanted> wanted,
                         std::vector<std::string>* passed_over, std::string* why);

// ---- Game files checked ----------------------------------------------------------------------------

// The game files of the names given: a file as it is, a folder's game files in its place. Done,
// or Usage with why for a name that is nothing, no file, or a folder without game files.
ExitStatus list_game_files(const std::vector<const char*>& names, std::vector<std::string>* paths,
                           std::string* why);

// Makes ready to check choice.game_files: none named twice, standard output into none, the DATs
// read (load_run_dats, passed_over its), room to hold a game. Done, or how the run ends, with why.
ExitStatus games_ready(RomRun& run, const RunChoice& choice, std::vector<std::string>* passed_over,
                       std::string* why);

// One game file read, judged on its own bytes, and looked up in the DATs read.
GameReport check_game(RomRun& run, const std::string& path);

// Names a known-good game file after its DAT entry, in its own folder, never over another file:
// one already named so is left, and a name another file has is said in game.left and left.
void rename_game(GameReport& game);
