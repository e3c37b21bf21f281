// The cartridge read straight from the reader for the ROM layer: the reader as a bus source,
// reading only what the judgement asks for, mending bytes whose reads disagree, and naming the
// connector's contacts that the disagreement points at.
#pragma once

#include "rom.h"
#include "status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- Progress on a console --------------------------------------------------------------------

// One line that updates in place: what is being read, bytes done of bytes planned, the rate and
// the time left, or the unsteady sectors being read again. Drawn only when shown is set (standard
// output is a console, no --json), once a step has begun, a few times a second at most.
struct Progress {
    bool shown = false;
    // Where the line goes, drawn over the one before (empty clears it): the console when unset.
    std::function<void(const std::string& line)> draw;
    bool stepping = false;    // a step has begun: nothing is drawn before one
    const char* verb = "Reading";   // what is done to the bytes: "Writing" for a flash cartridge
    const char* what = "";
    uint64_t done = 0;
    uint64_t planned = 0;
    uint32_t mended = 0;      // unsteady sectors of this step taken to be read again
    bool mending = false;     // reads now are of an unsteady sector, beyond the step's plan
    uint32_t started_ms = 0;
    uint32_t drawn_ms = 0;
    bool drawn = false;
};

// Starts a new step of the read ("ROM", "RAM", ...) with the bytes it plans to read.
void progress_step(Progress& progress, const char* what, uint64_t planned);

// Counts bytes just read and redraws the line now and then.
void progress_advance(Progress& progress, uint64_t bytes);

// Marks the start (mending set) or end of an unsteady sector's reads: the line counts the sectors,
// and their reads are not counted among the step's planned bytes.
void progress_mending(Progress& progress, bool mending);

// Clears the line, so that the report starts on a clean one.
void progress_end(Progress& progress);

// ---- A chip told what to show -----------------------------------------------------------------

// The registers a run has written (each once, with its power-on value) and what the chip shows
// meanwhile, so that the run writes every one back when done with them, whatever ends it: a
// cartridge is left as it was found, or the user is told it was not.
struct ChipWrites {
    std::vector<RegisterWrite> written;
    const char* shows = "";
};

// Writes each of writes into its register with the reader's byte writes. Returns whether the
// reader took every one; each is noted for chip_undo all the same.
bool chip_write(ChipWrites& chip, const RegisterWrites& writes);

// Writes every register written back to its power-on value. Returns whether the reader took every
// one; those it did not stay noted.
bool chip_undo(ChipWrites& chip);

// What to tell a user whose cartridge was left as no game finds it at power-on: "the cartridge's
// chip was left showing ...: unplug the cartridge ... before playing it".
std::string chip_left_words(const ChipWrites& chip);

// ---- The reader as a bus source ---------------------------------------------------------------

// The levels each data line showed over bytes read: a line that never changed level in enough
// bytes of all sorts is a stuck contact.
struct DataLevels {
    uint8_t all_high = 0xFF;   // AND of every byte: lines high in all of them
    uint8_t any_high = 0;      // OR of every byte: lines high in any of them
    uint64_t bytes = 0;
};

void note_levels(DataLevels& levels, const uint8_t* bytes, size_t length);

// What the reader has served in a run, the levels its data lines showed, and the progress line
// that shows it (either may be left out).
struct ReaderTally {
    uint64_t bytes_served = 0;
    DataLevels levels;
    Progress* progress = nullptr;
    // The map whose chip parts the reads reach (chip_parts_needed's), nullptr for none: a read of
    // a part's addresses first tells the chip to show it (interrupts held from the first write
    // until chip_parts_done), any other first puts the chip back as at power-on.
    const MemoryMap* chip_map = nullptr;
    ChipWrites chip;
    int showing = -1;          // the part the chip shows, -1 for none
    bool held = false;         // interrupts are held, from the first write on
    bool held_by_caller = false;   // the caller holds them already: the reads go on to the end
    bool interrupted = false;  // an interrupt came while the chip was told: the reads stopped
};

// Ends the reads of the chip parts: every register written goes back to its power-on value and
// interrupts are let through again. Returns whether the reader took every write back; when not,
// tally.chip keeps what was left (chip_left_words tells it).
bool chip_parts_done(ReaderTally& tally);

// The cartridge's bus as the reader in drive_root shows it, fetched only where the judgement
// looks; tally (may be nullptr) counts what the reader serves.
Bus reader_bus(ReaderTally* tally);

// Reads length bytes of the bus from address into out, in reads that stay within a half and the
// read buffer, selecting a half only when it changes. Returns whether every read came back whole.
bool read_from_reader(ReaderTally* tally, uint32_t address, uint8_t* out, uint32_t length);

// ---- Mending unsteady reads ----------------------------------------------------------------------

// The rule for a byte whose reads disagree: read again until one value comes this many times more
// than any other, at most this many reads. A read that strays once and one that strays twice alike
// still settle within the reads allowed; more strays end unsettled rather than guessed.
constexpr int kVotesToSettle = 3;
constexpr int kMostReads = 11;

// The most dumps of one cartridge a run compares.
constexpr int kMostDumps = 7;

// What a byte's reads, in the order they came, say it holds.
struct Vote {
    uint8_t value;   // the most frequent value (the first to get there)
    bool settled;    // every read agreed, or value came kVotesToSettle times more than any other
};

Vote majority(const uint8_t* reads, int count);

// The vote on byte i of rows (row r the r-th read of a range, size bytes each) from row first up
// to row count - 1.
Vote rows_vote(const uint8_t* rows, uint32_t size, uint32_t i, int first, int count);

// Reads a range again, a row at a time into rows (room for kMostReads rows of size bytes, *count
// of them read so far) through read_row, until the vote on each of bytes from its first row
// (first(i)) on has settled with two reads at the least, or kMostReads rows are read: the one
// read-until-settled loop of a mended sector and of a flash cartridge read back. Each round looks
// at every one of bytes again, lest a later read unsettle one. The progress line counts it among
// the unsteady sectors read again. Returns false when a read failed.
bool read_until_settled(uint8_t* rows, uint32_t size, int* count, const std::vector<uint32_t>& bytes,
                        const std::function<int(uint32_t i)>& first,
                        const std::function<bool(uint8_t* row)>& read_row, Progress& progress);

// A read of an unsteady byte that lost its vote: its value, which may be another address's byte.
struct OddRead {
    uint32_t address;
    uint8_t value;
};

// A set of bus addresses, a bit for each, memory taken only once the first is added: however
// many bytes read unsteadily, the record of them stays at 2 MiB.
struct AddressSet {
    std::vector<uint64_t> bits;
    uint32_t count = 0;
};

void address_set_add(AddressSet& set, uint32_t address);

// The addresses of the set as runs of adjacent ones, lowest first: the first `most` of them,
// with the number of runs in all in *total.
std::vector<BusRange> address_runs(const AddressSet& set, size_t most, uint32_t* total);

// A cartridge being read straight from the reader: its bus, how often each sector of it was
// read, and the bytes whose reads disagreed.
struct DirectRead {
    ReaderTally tally;
    Progress progress;
    Bus bus;
    uint32_t sector_size = 0;          // the least the drive reads (at most a block of the bus)
    std::vector<uint8_t> sector_reads; // by sector: reads so far, 0 for none beyond the fetch
    AddressSet unsteady;
    AddressSet unsettled;
    uint64_t compared = 0;             // bytes read again and compared
    uint64_t differing = 0;            // of those, the ones that came back different
    bool noise = false;                // most bytes read again came back different
    std::vector<OddRead> odd_reads;    // the first kOddReadsKept, in the order they were found
    uint8_t flipped = 0;               // data lines seen flipped, bit n for Dn
    int rom_reads = 1;                 // the reads every byte of the ROM taken has had
    bool vouched = false;              // the first read was vouched for, and not read again
    uint32_t milliseconds = 0;         // the whole read took
};

// Reads again every sector within [first, end) the bus has fetched and read `reads` - 1 times
// (pass 2 reads a second time, pass 3 a third), and mends each whose new read differs from what the bus shows: its bytes are read until
// every one whose reads disagree has a value kVotesToSettle reads ahead of the rest, or kMostReads reads
// in all; the bus then shows each such byte's vote. Returns whether any sector was read again.
// A failed read marks the bus failed; reads that are mostly different set noise and stop.
// The progress line calls the step `what`.
bool read_again(DirectRead& read, uint32_t first, uint32_t end, int reads, const char* what);

// Reads a battery RAM of size bytes through its window (save_ram_window's), then again, mending the bytes
// whose reads differ; and a third time, every read voting, when third_read is set or any byte read
// so far was unsteady: two reads that agree may still share a wrong byte, and a save is precious.
void read_save_ram(DirectRead& read, const BusWindow& window, uint32_t size, bool third_read);

// ---- The connector ---------------------------------------------------------------------------

// The pin of the cartridge connector that carries data line Dn, and address line An.
uint8_t data_line_pin(int line);
uint8_t address_line_pin(int line);

// The lines of one kind ('D', 8 of them, or 'A', 24) whose bit is set in mask, lowest first.
std::vector<ConnectorLine> connector_lines(char kind, uint32_t mask);

// Keeps an odd read of an unsteady byte, up to kOddReadsKept of them: enough to tell an address
// line, bounded however unsteady the contacts.
constexpr size_t kOddReadsKept = 4096;
void note_odd_read(DirectRead& read, uint32_t address, uint8_t value);

// The address lines a read's unsteady bytes show (masks, bit n for An), on evidence only: their
// odd reads, and the lines they share against those of the sectors read again and compared.
struct AddressLines {
    uint32_t wrong = 0;   // most unsteady bytes' odd reads are the byte at their address with it flipped
    uint32_t high = 0;    // every unsteady address holds it high, hardly by chance
    uint32_t low = 0;     // every unsteady address holds it low, hardly by chance
};

AddressLines address_lines_shown(const DirectRead& read);

// The data lines that read one level in every byte of levels, D0 first: none until enough bytes
// were read, and none when every line kept its level (a cartridge of one value throughout, or
// none in the reader, tells no line from another).
std::vector<StuckLine> stuck_data_lines(const DataLevels& levels);

// ---- What the reads showed -----------------------------------------------------------------------

// The most ranges or addresses a read's record lists: however unsteady the contacts, the record
// and the report stay small, and say how many there were in all.
constexpr size_t kMostListed = 1000;

// What reading a cartridge straight from the reader showed: how much it served and how long it
// took, and where reads of the same byte disagreed, so that the report can say which contacts to
// clean. Empty lists when every read agreed. Dumps compared fill it too, each dump one read of
// every byte; a byte they leave unsettled has no value that comes more often than any other in
// three of them, or in half of them and two at the least.
struct ReadCheck {
    uint64_t bytes_served = 0;                      // every byte the reader served, re-reads too
    uint32_t milliseconds = 0;
    int reads = 1;                                  // independent reads every byte of the ROM had
    uint32_t unsteady_bytes = 0;                    // bytes whose reads disagreed
    std::vector<BusRange> unsteady_ranges;          // where they lie, adjacent ones merged (the first kMostListed)
    uint32_t unsteady_range_count = 0;              // how many such ranges in all
    std::vector<ConnectorLine> flipped_lines;       // data lines seen flipped in them, D0 first
    // Address lines named only on evidence: most unsteady bytes' odd reads show the byte at
    // their address with the line flipped; or every unsteady address holds the line at one
    // level, where chance would hardly make them all do so.
    std::vector<ConnectorLine> address_lines_wrong;
    std::vector<ConnectorLine> address_lines_high;
    std::vector<ConnectorLine> address_lines_low;
    std::vector<uint32_t> unsettled;                // bus addresses no value came three reads ahead of (the first kMostListed)
    uint32_t unsettled_bytes = 0;                   // how many such addresses in all
    uint32_t dumps = 0;                             // the reads were this many whole dump files
};

// ---- The whole read ------------------------------------------------------------------------------

struct DirectOptions {
    int map = -1;            // forced map, -1 to find it
    uint32_t size = 0;       // forced real ROM size, 0 to find it
    bool progress = false;   // draw the progress line
    // Whether the map byte may break a tie of the samples: when not, a checksum that does not fit
    // has every map weighed in full unless the samples alone settle the map (samples_decide).
    bool map_byte_breaks_ties = true;
    // Whether the ROM the analysis took, as the bus shows it after its first read, is vouched for
    // from elsewhere (a known-good dump's hashes): then it is not read again. Empty: never.
    std::function<bool(Bus& bus, const DumpAnalysis& analysis)> vouched = nullptr;
    // Whether the run may go on once the reader is held, before the first read: nothing, or how
    // it ends with why in *problem (the files to write cannot be, say). Empty: always.
    std::function<std::optional<ExitStatus>(std::string* problem)> before_read = nullptr;
};

// Reads and judges the cartridge in drive_root (its lock held): the header's chunk, each map's
// samples, the ROM through the chosen map read twice and mended, a third time when its checksum
// still does not fit, before the other maps are weighed in full when their samples leave the map
// in doubt; then the battery RAM, read twice and mended, a third time when the checksum does not
// fit or the contacts were seen unsteady. read.bus then holds what to extract;
// bus_failed(read.bus) when the reader was lost, read.noise when the reads were noise.
DumpAnalysis read_direct(DirectRead& read, const DirectOptions& options);

// What the reads showed, for the report.
ReadCheck read_check(const DirectRead& read);

// How a direct read ends: the reader lost (or a chip left as no game finds it at power-on), an
// interrupt while a chip was told what to show, reads that are noise or a cartridge that cannot be
// used, one that is banked, bytes that never settled or a checksum that does not fit, or done and
// verified.
ExitStatus direct_status(const DirectRead& read, const DumpAnalysis& analysis);

// sfc-rom's read of the cartridge in the reader at drive (a mount point, "E:"; found as tavo
// finds it when nullptr), holding the reader's lock for the rest of the run: before_read, then
// read_direct, then direct_status. Why in *problem when the reader could not be taken or stopped answering, or the
// reads were noise; then nothing read can be used.
ExitStatus read_cartridge(const char* drive, const DirectOptions& options, DirectRead& read,
                          DumpAnalysis& analysis, std::string* problem);

// ---- Several dumps of one cartridge --------------------------------------------------------------

// Votes length bytes from bus address on of count whole dumps (dumps[d] the d-th dump's bytes,
// count at most kMostDumps) into out (which may be dumps[0]): where they differ, the most
// frequent value (the earlier dump's on a tie), settled when no other comes as often and it comes
// kVotesToSettle times or in half of the dumps, two at the least; noted in record as a direct
// read notes its unsteady and unsettled bytes and the data lines flipped. False once the dumps
// differ in so many bytes that they are noise: then stop.
bool vote_dumps(DirectRead& record, const uint8_t* const* dumps, int count, uint32_t address, uint32_t length,
                uint8_t* out);

// What count dumps voted into record showed, for the report: every byte read at least twice.
ReadCheck dumps_check(const DirectRead& record, int count);

// Memory for a dump or a ROM, in large pages where the system has them: faulting 24 MiB in 4 KiB
// at a time costs more than reading the dump (many times more on a virtual machine). Empty when
// there is not enough; given back when it goes.
struct LargeBufferFree {
    void operator()(uint8_t* buffer) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferFree>;

LargeBuffer large_buffer(size_t size);

enum class DumpsLoaded { Whole, NotADump, Noise };

// How reading dump files ended, and which dump it names.
struct DumpsLoad {
    DumpsLoaded result = DumpsLoaded::Whole;
    const char* dump = nullptr;   // NotADump: the dump
    std::string problem;          // NotADump: why it is none
};

// Reads the dump files at paths (one, or up to kMostDumps of one cartridge) into bus_image
// (kBusSize bytes), a chunk at a time, several voted into it as vote_dumps votes them, noting in
// record where they differ. Refused before anything is read: one that is not a whole dump by its
// kind and size; Noise when vote_dumps stops. One file named twice is the caller's to refuse
// (check_file_set), with the run's other files. A dump is the user's own input: a link to it is
// followed.
DumpsLoad load_dumps(const std::vector<const char*>& paths, uint8_t* bus_image, DirectRead& record);

// ---- Cartridges in the cartridge's own slots -----------------------------------------------------

// A slot's cartridge as a run took it: how large (0: the slot is empty), and how its bytes were
// read: the independent reads each had (dump files, or reads from the reader), those whose reads
// differed and were mended by votes, and those no value settled.
struct SlotTaken {
    CartridgeSlot slot;
    SlotSize size;
    int reads = 1;
    uint32_t mended = 0;
    uint32_t unsettled = 0;
    bool from_dumps = false;
};

// The cartridge's slots (cartridge_slots), each sized, with what proves its bytes: read straight
// from the reader (dumps 0: bus is read.bus, and each slot's ROM is read again and mended there as
// the game's is, a failed read marking it failed), or voted from that many dump files into bus
// (read the record of their vote).
std::vector<SlotTaken> take_slots(DirectRead& read, Bus& bus, const DumpAnalysis& analysis, int dumps);

// ---- A game file ---------------------------------------------------------------------------------

// The most a game file is read into: the largest ROM with a copier's header, and one byte more
// to tell a file larger than that.
constexpr uint32_t kGameFileBuffer = kMaxRomSize + kCopierHeader + 1;

enum class GameFileRead { Game, Unreadable, TooSmall, TooLarge };

struct GameFile {
    GameFileRead result = GameFileRead::Unreadable;
    GameBytes game{};
    std::string problem;   // why it is no game, in words the caller puts after the file's name
};

// Reads the game file at path into buffer (kGameFileBuffer bytes), its copier's header dropped:
// a game unless it cannot be read or is empty, or holds less than the smallest game or more than
// the largest ROM.
GameFile read_game_file(const char* path, uint8_t* buffer);

// The game files (*.sfc, *.smc, any case) directly in folder, sorted by name: a folder of games as
// collectors keep them, its subfolders left alone.
std::vector<std::string> game_files_in(const std::string& folder);
