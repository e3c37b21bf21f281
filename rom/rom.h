// The cartridge as software sees it, over its 16 MiB bus (a whole dump, or the live reader): the
// internal header and its judgement, the memory maps as one table, the ROM's real size, checksum
// and extraction, the battery RAM, the hashes of the result and the report on it. No I/O of its
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kBusSize = 0x1000000;        // bank × 0x10000 + offset, banks 00 to FF
constexpr uint32_t kHeaderAddress = 0x00FFC0;   // every map shows the internal header here
constexpr uint32_t kHeaderAndVectors = 0x40;    // the header and the vectors after it
constexpr uint32_t kMaxRomSize = 0x800000;      // the most ROM any map below shows
constexpr uint32_t kMaxSaveRamSize = 0x20000;   // the largest battery RAM a header can state

// ---- The bus --------------------------------------------------------------------------------

// Where bus bytes come from when no whole image is at hand (the live reader): fill puts length
// bytes from address into out and says whether it could.
struct BusSource {
    bool (*fill)(void* context, uint32_t address, uint8_t* out, uint32_t length);
    void* context;
};

// The bus as the judgement reads it. A whole image is its own view; a source's bytes are fetched
// on first use, in aligned blocks, into a 16 MiB view kept for the run (allocated on the first
// fetch; blocks never fetched cost no memory).
struct Bus {
    const uint8_t* image = nullptr;
    BusSource source{};
    std::unique_ptr<uint8_t[]> view;
    std::vector<bool> fetched;      // by block
    std::vector<uint8_t> zeros;     // what is shown when there is no view to show
    bool failed = false;
    uint64_t fetched_bytes = 0;
};

Bus bus_of_image(const uint8_t* image);   // kBusSize bytes, nothing to fetch
Bus bus_of_source(BusSource source);

// The length bytes from address on (address + length at most kBusSize), fetched first where
// needed; valid until the bus goes. A fetch that fails shows zeros and marks the bus failed.
const uint8_t* bus_bytes(Bus& bus, uint32_t address, uint32_t length);

// Whether a fetch failed: nothing judged from this bus since can be trusted.
bool bus_failed(const Bus& bus);

// The bytes fetched from the source so far.
uint64_t bus_bytes_fetched(const Bus& bus);

// ---- The internal header ---------------------------------------------------------------------

// The header at bus 00:FFC0-FFDF, the reset vector at 00:FFFC and the two bytes of the extended
// header (00:FFB0-FFBF) that name coprocessor boards' RAM and custom chips.
struct RomHeader {
    uint8_t title[21];
    uint8_t map_byte;             // bit 4: fast ROM; low nibble: map mode
    uint8_t cartridge_type;       // low nibble: RAM, battery, coprocessor; high: which coprocessor
    uint8_t rom_size_byte;        // 1 KiB << n
    uint8_t ram_size_byte;        // none when 0, else 1 KiB << n
    uint8_t region;
    uint8_t developer;            // 0x33: the extended header is present
    uint8_t version;
    uint16_t complement;
    uint16_t checksum;
    uint16_t reset_vector;
    uint8_t expansion_ram_byte;   // extended header: a coprocessor board's RAM, 1 KiB << n
    uint8_t chip_subtype;         // extended header: which custom chip a type F? names
};

RomHeader read_header(Bus& bus);

// The checks established tools make of a header.
struct HeaderJudgement {
    bool title_printable;      // ASCII or JIS X 0201 katakana, padded with spaces or zeros
    bool map_known;            // a map mode byte some cartridge uses
    bool rom_size_plausible;   // 32 KiB to 8 MiB
    bool ram_size_plausible;   // none to 128 KiB
    bool region_known;
    bool checksum_pair;        // checksum + complement == 0xFFFF
    bool reset_in_rom;         // the reset vector points at 0x8000 or above
};

HeaderJudgement judge_header(const RomHeader& header);

// The checks a header fails, in words ("reset vector below 0x8000, unknown region"); empty when
// it passes them all.
std::string header_problems(const HeaderJudgement& judgement);

// A header to go by: the reset vector in ROM and at least four of the six other checks.
bool header_plausible(const HeaderJudgement& judgement);

// The ROM size the header states, 0 when its byte is implausible.
uint32_t header_rom_size(const RomHeader& header);

// The size of the battery-backed RAM: 0 unless the cartridge type says battery and a size is
// stated (in the extended header for coprocessor boards that state it there).
uint32_t save_ram_size(const RomHeader& header);

// Why save_ram_size gives 0, in words: no battery in the cartridge type, or a RAM size byte that
// gives no size ("the cartridge has no battery RAM (type 0x00)").
std::string no_save_ram_text(const RomHeader& header);

// The title as UTF-8 (katakana as half-width forms, any other unprintable byte as '?'),
// without its padding.
std::string title_text(const RomHeader& header);

// "North America", "Japan", ...; "unknown" outside the codes in use.
const char* region_name(uint8_t region);

// The chip that shows the ROM to the bus only part at a time, so that a dump of the bus cannot
// hold the whole game ("SA-1", "S-DD1", "SPC7110"), or nullptr.
const char* banking_chip(const RomHeader& header);

// A file name for a game from its title: one name that is valid and harmless on Windows and
// Linux (no separators, reserved device names, forbidden or control characters, leading dashes
// or dots, or trailing dots and spaces), half-width katakana spelt in romaji (Hepburn), any other
// character beyond ASCII as '_', "untitled" when nothing is left, with extension (".sfc") added.
std::string file_name_for_title(const std::string& title, const char* extension);

// One step through UTF-8 text at text[at] (at < text.size()): a well-formed sequence of length
// bytes and its code point, or, where the bytes are not well-formed, the longest start of a
// sequence they make (at least one byte), which stands for one U+FFFD.
struct Utf8Sequence {
    size_t length;
    bool well_formed;
    uint32_t code_point;   // 0xFFFD when not well-formed
};

Utf8Sequence utf8_sequence(const std::string& text, size_t at);

// ---- Memory maps -------------------------------------------------------------------------------

// One rectangle of the bus that shows a run of ROM (or battery RAM): in each bank from bank_first
// to bank_last, span bytes from offset; bank_first shows memory offset `first` there and each
// further bank `stride` bytes further on.
struct BusWindow {
    uint8_t bank_first;
    uint8_t bank_last;
    uint16_t offset;
    uint32_t span;
    uint32_t first;
    uint32_t stride;
    bool mirror = false;   // shows offsets an earlier window already shows: evidence, never extracted
};

constexpr int kMaxRomWindows = 5;

// A memory map: a row of the table below.
struct MemoryMap {
    const char* name;
    uint8_t mode;              // the map byte's low nibble; the byte is 0x20 + mode, +0x10 for fast ROM
    uint32_t header_offset;    // the ROM offset the map shows at kHeaderAddress
    uint32_t rom_limit;        // the ROM offsets the windows reach (a power of two)
    int rom_window_count;
    BusWindow rom[kMaxRomWindows];   // those showing ROM offsets for the first time in ROM order
    BusWindow save_ram;
};

constexpr int kMapCount = 3;
extern const MemoryMap memory_maps[kMapCount];

// The map a header's map byte names (slow or fast), -1 for none.
int map_for_byte(uint8_t map_byte);

// The map of that name ("LoROM", "hirom", ...; any case), -1 for none.
int map_for_name(const char* name);

bool map_byte_fast(uint8_t map_byte);

// The bus address that shows ROM offset `offset` through the map's first window holding it, with
// in *run how many bytes follow it there; kBusSize where no window shows it, *run then counting
// the offsets up to the next one shown. Offsets from rom_limit on have a run of 0.
uint32_t rom_bus_address(const MemoryMap& map, uint32_t offset, uint32_t* run);

// The bus address where the map shows the header and vectors of kHeaderAddress again, as its
// ROM offset header_offset; kBusSize when it shows no such run there.
uint32_t header_copy_address(const MemoryMap& map);

// Whether the mirror windows show what the map says they mirror, judged from a sector at the
// start of a few banks spread over each window.
bool mirrors_agree(Bus& bus, const MemoryMap& map);

// Whether two places the map says show different ROM (offsets 0 and 0x8000) differ on the bus,
// judged from a sector of each; a sector of one byte throughout counts as differing. A board
// that repeats half a bank where the map puts other ROM fails it.
bool offsets_kept_apart(Bus& bus, const MemoryMap& map);

// The ROM's real size as the bus shows it through the map: where the data starts to repeat the
// way boards mirror a smaller ROM (a power-of-two part, the rest repeated to fill the part's size
// again). A half of one repeated byte counts as data, never as a mirror. The search starts from
// the size the header states (0 for none: from the map's limit); beyond it the bus is only sampled
// for whether it mirrors, and read on only where it does not.
uint32_t real_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated);

// The checksum of size bytes of ROM: the sum of its bytes; a size that is not a power of two
// counts as its largest power-of-two part plus the rest repeated up to the next power of two.
uint16_t rom_checksum(Bus& bus, const MemoryMap& map, uint32_t size);

// Whether the map's windows show every ROM offset below size.
bool rom_shown(const MemoryMap& map, uint32_t size);

// Copies size bytes of ROM in file order into out; requires rom_shown.
void extract_rom(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out);

// A run of bus addresses.
struct BusRange {
    uint32_t address;
    uint32_t length;
};

// Every compare of bus bytes forgives unsteady contacts, which flip a byte here and there, while
// other data differs in nearly every byte: two runs show the same data when no sector of them
// (kComparedSector bytes from the first) differs in more than kFlipsPerSector bytes (a shorter
// last sector in its share of them, at least one). Per sector, never over the whole run, so that
// a few sectors of other data among many alike still tell.
constexpr uint32_t kComparedSector = 512;
constexpr uint32_t kFlipsPerSector = 16;

bool bytes_alike(const uint8_t* a, const uint8_t* b, uint32_t length);

// Whether length bytes are one value throughout, as bytes_alike judges it (the value most
// frequent in the first sector).
bool bytes_uniform(const uint8_t* bytes, uint32_t length);

// Whether length bytes read from address show the open bus: no chip answering, each byte the
// high byte of its own address (as bytes_alike judges it).
bool reads_open_bus(const uint8_t* bytes, uint32_t address, uint32_t length);

// A line of the cartridge connector as a contact to clean: data line D0-D7 or address line A0-A23,
// and the pin it reaches the reader on.
struct ConnectorLine {
    char kind;      // 'D' or 'A'
    uint8_t line;   // its number: D3 is 3
    uint8_t pin;    // the connector pin
};

// A data line that read one level in every byte read: a stuck contact, named whatever else the
// bytes show, since it spoils everything read through it.
struct StuckLine {
    ConnectorLine line;
    uint8_t level;   // 0 or 1
};

// The stuck lines in words, with what to do: "D5 (pin 51) reads 0 in every byte: clean the
// contacts"; empty for none.
std::string stuck_lines_text(const std::vector<StuckLine>& lines);

// A direct read's rule for a byte whose reads disagree: read again until one value comes this
// often, at most this many reads.
constexpr int kVotesToSettle = 3;
constexpr int kMostReads = 7;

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
    std::vector<uint32_t> unsettled;                // bus addresses no value won three reads of (the first kMostListed)
    uint32_t unsettled_bytes = 0;                   // how many such addresses in all
    uint32_t dumps = 0;                             // the reads were this many whole dump files
};

// Where the bus shows a battery RAM of size bytes through the map, in the order of the RAM's
// own offsets (the order of a save file). Covers at most the window's capacity.
std::vector<BusRange> save_ram_ranges(const MemoryMap& map, uint32_t size);

// Copies a battery RAM of size bytes, at most kMaxSaveRamSize (every map's window holds that),
// into out.
void extract_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out);

// What the battery RAM's window shows, from the RAM's bytes as read (ram, in the order of a save
// file) and the ROM beside the window: a RAM; nothing (the open bus); the ROM again, as a board
// that leaves A15 undecoded shows it; or one value throughout, a cleared RAM or none. Each judged as
// bytes_alike judges, forgiving the few bytes dirty contacts flip.
enum class SaveRamShows { Ram, OpenBus, Rom, OneValue };

SaveRamShows judge_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, const uint8_t* ram);

// What the window shows when it is not plainly a RAM, in words ("no battery RAM answers at
// 70:0000 (...)"; value the one value read); empty for a RAM.
std::string save_ram_problem(SaveRamShows shows, const MemoryMap& map, uint8_t value);

// ---- The verdict on a dump ---------------------------------------------------------------------

// What the bus says for one map: a sampled part, cheap on any bus, and a full part that reads the
// ROM through the map.
struct MapEvidence {
    // Sampled.
    bool header_copy;       // the header also where the map puts its ROM offset
    bool mirrors_agree;
    bool kept_apart;        // offsets_kept_apart
    bool named_by_header;
    int sampled_score;
    // Full, when weighed_in_full.
    bool weighed_in_full;
    bool checksum_fits;     // the ROM this map extracts sums to the stated checksum
    bool size_fits;         // its real size lies within the header's size and more than half of it
    uint32_t real_size;
    uint16_t checksum;
    int score;              // the sampled score, plus the full part's when weighed
};

// Weighs every map against the bus on the sampled part alone into evidence (kMapCount of them)
// and returns the best: what a live reader can afford.
int choose_map(Bus& bus, const RomHeader& header, MapEvidence* evidence);

// Whether the sampled evidence (choose_map's) settles the map without reading the ROM: the best
// map is the one the map byte names, and leads every other by more than the map byte's weight.
bool samples_decide(const MapEvidence* evidence);

enum class DumpVerdict { Verified, ChecksumMismatch, NotADump, Banked };

struct DumpAnalysis {
    RomHeader header;
    HeaderJudgement judgement;
    const char* chip;               // the banking chip, for Banked
    MapEvidence evidence[kMapCount];
    int map;                        // the map taken, -1 when none
    bool map_forced;
    uint32_t rom_size;              // the real size taken (found, or forced)
    bool size_forced;
    uint16_t checksum;              // computed over rom_size bytes
    uint32_t save_ram_size;
    DumpVerdict verdict;
    std::string problem;            // why, for NotADump and Banked
    std::vector<StuckLine> stuck_lines;   // as the caller, who knows the connector, found them
};

// Judges the header, refuses banked ROM, chooses a map on the sampled evidence (or takes
// forced_map when >= 0), finds its real size (or takes forced_size when not 0) and verifies the
// checksum; when the checksum does not fit a chosen map, weighs every map in full and takes the
// best. The two steps below, one after the other.
DumpAnalysis analyse_dump(Bus& bus, int forced_map, uint32_t forced_size);

// The first step: everything above on the chosen (or forced) map alone. A caller that can read
// again mends its bus between the steps.
DumpAnalysis analyse_chosen_map(Bus& bus, int forced_map, uint32_t forced_size);

// Whether the second step is due: a map was chosen, not forced, and its checksum does not fit.
bool all_maps_needed(const DumpAnalysis& analysis);

// The second step: weighs in full every map not yet so weighed and takes the best.
void analyse_all_maps(Bus& bus, uint32_t forced_size, DumpAnalysis& analysis);

// Which map was taken and why, in a sentence.
std::string map_reason(const DumpAnalysis& analysis);

// ---- Hashes ------------------------------------------------------------------------------------

struct RomHashes {
    uint32_t crc32;
    uint8_t sha1[20];
    uint8_t sha256[32];
};

RomHashes hash_rom(const uint8_t* rom, uint32_t size);

// Lower-case hexadecimal digits of bytes.
std::string hex_text(const uint8_t* bytes, size_t length);

// A number as "0x" and at least digits upper-case hexadecimal digits (0x31, 0xD258).
std::string hex_number(uint32_t value, int digits);

// A bus address as the cartridge's banks count it: 00:8000.
std::string bus_address_text(uint32_t address);

// ---- The report ----------------------------------------------------------------------------

// The files a run wrote.
// A DAT file read for the known-good dumps: its header's name and version, and its entries.
struct DatabaseFile {
    std::string path;
    std::string name;
    std::string version;
    uint32_t entries;
};

// What the known-good dumps' databases (DAT files) said of the ROM. No files: none were read,
// and the report leaves the database out.
struct DatabaseVerdict {
    std::vector<DatabaseFile> files;
    std::string text;         // the Database line: the match, why a near entry is none, or "not in"
    std::string answer;       // "known_good", "hash_differs", "bad_dump" or "absent"
    std::string known_good;   // the entry's name when the ROM is a known-good dump, else empty
};

struct WrittenFiles {
    std::string rom_path;
    std::string save_path;      // empty when there is no battery RAM, or none answers
    std::string picture_path;   // empty unless the picture was asked for
    std::string save_problem = "";   // save_ram_problem's words when the window is not plainly a RAM
    DatabaseVerdict database = {};   // which named the files, when the ROM is a known-good dump
};

// The report on a dump whose files were written, as lines of text ending in the checksum's
// verdict and its CRC32, SHA-1 and SHA-256, and as one line holding one JSON object. A read
// straight from the reader gives check (nullptr for a dump file): the verdict then says what
// mending took, and the report what the reader served and which contacts to clean.
std::string report_text(const DumpAnalysis& analysis, const RomHashes& hashes, const WrittenFiles& written,
                        const ReadCheck* check);
std::string report_json(const DumpAnalysis& analysis, const RomHashes& hashes, const WrittenFiles& written,
                        const ReadCheck* check, int status);

// The one-line JSON object of a run that wrote nothing: its status and the reason, with the
// title and the chip of a banked ROM when analysis holds one.
std::string unwritten_json(int status, const std::string& reason, const DumpAnalysis* analysis);

// A JSON string, quoted and escaped, always valid UTF-8: each ill-formed run of bytes a decoder
// stops at becomes one U+FFFD.
std::string json_string(const std::string& text);

// ---- The picture of the bus --------------------------------------------------------------------

// The bus drawn as 256 rows (banks 00-FF) of 16 cells of 4 KiB.
constexpr uint32_t kCellSize = 0x1000;
constexpr uint32_t kCellsPerBank = 0x10000 / kCellSize;
constexpr uint32_t kCellCount = kBusSize / kCellSize;

// Whether the bus holds the length bytes from address on without fetching any: always for a
// whole image, for a source only what a step has already fetched.
bool bus_holds(const Bus& bus, uint32_t address, uint32_t length);

enum class CellKind : uint8_t {
    Rom,           // ROM through the map taken, below the real size
    Mirror,        // the same bytes again: a mirror window, offsets past the real size, RAM repeated
    SaveRam,       // the battery RAM, through the map's window for the RAM's size
    OpenBus,       // no chip answers: every byte is the high byte of its own address
    NotRead,       // the bus never fetched it
    Unexplained,   // data the map does not explain, or ROM at odds with every other place showing it
};

// What each cell shows (kCellCount of them, bank by bank), from the map and sizes the analysis
// took and the bytes the bus already holds; it fetches nothing. Every place the map shows the
// same ROM offsets (its windows, and offsets past the real size, which boards repeat) must agree
// with another such place that is not open bus, or, where there is none, stand alone; a cell
// that agrees with no other is unexplained, be it in the first window or a mirror, since the
// bus cannot tell which of two disagreeing places is the ROM. Cells no window names count as a
// mirror where they repeat the ROM 32 KiB above (a board leaving A15 undecoded) or a battery RAM
// cell at the same place in its bank.
std::vector<CellKind> bus_cells(Bus& bus, const DumpAnalysis& analysis);

// A cell whose reads disagreed: how many of its bytes read unsteadily, and the data lines that
// flipped there (bit n: D n).
struct CellMark {
    uint32_t unsteady_bytes = 0;
    uint8_t flipped_lines = 0;
};

// The marks of a read's record (kCellCount of them): each cell's unsteady bytes, and the data
// lines the record saw flipped, which it keeps for the whole read rather than for each range.
std::vector<CellMark> cell_marks(const ReadCheck& check);

// What the picture shows: its header line's parts, the cells, and the marks (kCellCount of them,
// or none).
struct BusPicture {
    std::string title;
    std::string map;
    std::string real_size;
    std::string verdict;
    std::vector<CellKind> cells;
    std::vector<CellMark> marks;
};

// The picture of the bus as the analysis sees it: its header line the report's title, map, real
// size and verdict, its cells bus_cells', its marks those of check, a read straight from the
// reader (nullptr for a dump file, which has none).
BusPicture bus_picture(Bus& bus, const DumpAnalysis& analysis, const ReadCheck* check);

// The picture as an SVG document, with a legend naming each colour in words.
std::string bus_picture_svg(const BusPicture& picture);

// Text made safe inside an XML element or attribute: markup characters escaped, characters XML
// does not allow, and bytes that are not UTF-8, as U+FFFD.
std::string xml_text(const std::string& text);
