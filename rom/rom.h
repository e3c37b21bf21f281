// The cartridge as software sees it, over its 16 MiB bus (a whole dump, or the live reader): the
// internal header and its judgement, the memory maps as one table, the ROM's real size, checksum
// and extraction, the battery RAM, the verdict on a dump and the hashes of the result. The ground
// floor: no I/O of its own, and nothing of ours beneath it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t KiB = 1024;                  // sizes as headers, maps and reports state them
constexpr uint32_t MiB = 1024 * KiB;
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
    bool chip_parts_shown = false;   // the source shows chip_parts_needed's parts (told by writes)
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

// Whether the bus holds the length bytes from address on without fetching any: always for a
// whole image, for a source only what a step has already fetched.
bool bus_holds(const Bus& bus, uint32_t address, uint32_t length);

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

// The header from its bytes as a game file holds them: extended points at the extended header,
// 0x10 bytes before the header, and kHeaderExtent bytes from there on are read.
constexpr uint32_t kHeaderExtent = 0x50;
RomHeader header_of_bytes(const uint8_t* extended);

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
// hold the whole game ("S-DD1" beyond 4 MiB, "SPC7110"), or nullptr: SA-1 and S-DD1 boards show
// up to 4 MiB at power-on, read through their own maps.
const char* banking_chip(const RomHeader& header);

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
// The mode of a map no map byte names: boards whose headers name another map's (LoROM's), told
// apart by what the bus shows.
constexpr uint8_t kNoMode = 0xFF;

// A byte a read writes into a chip's register (at a bus address in bank 00) before it reads a
// part of the cartridge that the chip shows only when told, with the register's value at power-on,
// which is written back once that part is read: a cartridge is never left as a game does not find it.
struct RegisterWrite {
    uint32_t address;
    uint8_t value;
    uint8_t power_on;
};

constexpr int kMaxRegisterWrites = 4;

// The writes that make a chip show one part, and what the chip then shows, in words for a user
// told that it was left so ("its battery RAM open to writes").
struct RegisterWrites {
    int count = 0;
    RegisterWrite writes[kMaxRegisterWrites] = {};
    const char* shows = "";
};

// A part of the ROM the board's chip shows only once told: the map's windows put it at address,
// in banks the board leaves to nothing else, so that the judgement reads the whole game as one
// bus; the board shows it at shown_at once its writes are made. A dump of the bus, taken without
// writes, never holds it.
struct ChipPart {
    uint32_t address;
    uint32_t length;
    uint32_t shown_at;
    RegisterWrites writes;
    bool save_ram = false;   // the battery RAM's window, shown only once enabled, whatever the ROM's size
};

constexpr int kMaxChipParts = 5;

struct MemoryMap {
    const char* name;
    uint8_t mode;              // the map byte's low nibble; the byte is 0x20 + mode, +0x10 for fast ROM
    uint32_t header_offset;    // the ROM offset the map shows at kHeaderAddress
    uint32_t rom_limit;        // the ROM offsets the windows reach (a power of two)
    int rom_window_count;
    BusWindow rom[kMaxRomWindows];   // those showing ROM offsets for the first time in ROM order
    BusWindow save_ram;
    uint8_t chip = kNoMode;    // the cartridge type's coprocessor nibble that names the map, if any
    // What the chip must be told before its battery RAM takes a write (reading it needs nothing):
    // no writes on boards whose RAM always takes them.
    RegisterWrites save_ram_unlock = {};
    // The ROM the board shows before any write; beyond it, the chip's parts, each with its writes.
    uint32_t power_on_reach = 0;
    int chip_part_count = 0;
    ChipPart chip_parts[kMaxChipParts] = {};
};

// The map whose chip parts a read of the cartridge with this header needs, with the writes that
// show them: its ROM, as stated, reaches beyond what the board shows at power-on, or its battery
// RAM shows only once enabled. nullptr for none.
const MemoryMap* chip_parts_needed(const RomHeader& header);

// The chip part of the map that holds bus address, -1 for none; with in *next the first address
// from address on where a part begins (kBusSize for none).
int chip_part_at(const MemoryMap& map, uint32_t address, uint32_t* next);


// Every memory map, one row each of rom/maps.cpp's table, and how many there are.
extern const std::span<const MemoryMap> memory_maps;
extern const int kMapCount;

// The map a header's map byte names (slow or fast), -1 for none.
int map_for_byte(uint8_t map_byte);

// The map a header names: the one its cartridge type's coprocessor has (Super FX, SA-1, S-DD1),
// else the one its map byte names; -1 for none.
int map_for_header(const RomHeader& header);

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
// Where the ROM stops answering, that search's size is cut short: an undecoded range, chip
// registers, the open bus (each byte its address's high byte, or one value throughout) and erased
// flash are no ROM, however well their sums happen to suit the checksum.
uint32_t real_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated);

// What ended the ROM where the size search found its end.
enum class RomEnd {
    Mirror,    // the bus repeats the ROM from there on, as a board mirrors a smaller ROM
    Limit,     // the map shows no more
    OpenBus,   // the bus from there on reads its address's high byte: nothing answers
    Blank,     // the bus from there on reads one value in each sector: an open bus pulled high or
               // low, erased flash, or registers that hold still
};

// The real size with what ended it, and the doubt one-valued bytes within the stated size leave:
// the game's own padding, or no ROM at all. size takes them for padding, unpadded for no ROM;
// unpadded is 0 when nothing is in doubt, and only the checksum (or a known-good dump) can choose.
struct RomSizeFinding {
    uint32_t size;
    uint32_t unpadded;
    RomEnd ended_by;
    uint32_t answered;            // the ROM offsets below this answer; silent from there on
    RomEnd unpadded_ended_by;     // the same, should the one-valued bytes be no ROM
    uint32_t unpadded_answered;
};

RomSizeFinding find_rom_size(Bus& bus, const MemoryMap& map, uint32_t stated);

// The checksum of size bytes of ROM: the sum of its bytes; a size that is not a power of two
// counts as its largest power-of-two part plus the rest repeated up to the next power of two.
uint16_t rom_checksum(Bus& bus, const MemoryMap& map, uint32_t size);

// The same checksum of a ROM held in file order (a game file's bytes).
uint16_t rom_checksum(const uint8_t* rom, uint32_t size);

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

// Where the bus shows a battery RAM of size bytes through the map, in the order of the RAM's
// own offsets (the order of a save file). Covers at most the window's capacity.
std::vector<BusRange> save_ram_ranges(const MemoryMap& map, uint32_t size);

// Copies a battery RAM of size bytes, at most kMaxSaveRamSize (every map's window holds that),
// into out.
void extract_save_ram(Bus& bus, const MemoryMap& map, uint32_t size, uint8_t* out);

// What the battery RAM's window shows, from the RAM's bytes as read (ram, in the order of a save
// file) and the ROM: a RAM; nothing (the open bus); the ROM again, as a board that leaves A15
// undecoded shows it; or one value throughout, which no open bus kind (high byte, 0xFF, 0x00) can
// be told from, so that it is no RAM to rely on. Each judged as bytes_alike judges, forgiving the
// few bytes dirty contacts flip.
enum class SaveRamShows { Ram, OpenBus, Rom, OneValue };

// The ROM again is judged against the ROM's own bytes that the window's bank would show there if
// it were ROM, never against the bus beside the window, which boards that wire the RAM over the
// whole bank fill with the RAM again. rom_size is the size the header states (0 for the map's
// limit), never a real size found larger: a ROM's bytes are taken where the map shows them first,
// and for a ROM taken too large that may be the RAM's own banks again (F0-FF on LoROM).
SaveRamShows judge_save_ram(Bus& bus, const MemoryMap& map, uint32_t rom_size, const BusWindow& window,
                            uint32_t size, const uint8_t* ram);

// What the window shows when it is not plainly a RAM, in words ("no battery RAM answers at
// 70:0000 (...)"; value the one value read); empty for a RAM.
std::string save_ram_problem(SaveRamShows shows, const MemoryMap& map, uint8_t value);
std::string save_ram_problem(SaveRamShows shows, const BusWindow& window, uint8_t value);

// The window the battery RAM answers through on the board family the header names: a chip's own
// (the Super FX's RAM at 70:0000, the SA-1's BW-RAM at 40:0000 and the S-DD1's at 70:0000 in
// whole banks, the OBC1's at 70:6000, the ST010's at 68:0000, the ST018's at 60:0000), else the
// map's.
const BusWindow& save_ram_window(const RomHeader& header, const MemoryMap& map);

// save_ram_ranges and extract_save_ram through a window of save_ram_window's.
std::vector<BusRange> save_ram_ranges(const BusWindow& window, uint32_t size);
void extract_save_ram(Bus& bus, const BusWindow& window, uint32_t size, uint8_t* out);

// ---- The Sufami Turbo's mini-cartridges --------------------------------------------------------

// What a slot of a Sufami Turbo adapter holds (slot 0 is A, 1 is B), from the mini-cartridge's own
// header: present when the slot shows one ("BANDAI SFC-ADX" at its ROM offset 0), with its title
// and the sizes its header states (RAM 0: none).
struct MiniCartridge {
    bool present = false;
    std::string title;
    uint32_t rom_size = 0;
    uint32_t ram_size = 0;
};

MiniCartridge read_mini_cartridge(Bus& bus, int slot);

// Where the adapter shows a slot's RAM, in the order of a save file, and how much that window holds.
const BusWindow& slot_ram_window(int slot);
uint32_t slot_ram_capacity();

// ---- The verdict on a dump ---------------------------------------------------------------------

// A line of the cartridge connector as a contact to clean: data line D0-D7 or address line A0-A23,
// and the pin it reaches the reader on. The verdict carries it as plain data; the direct read,
// which knows the connector, names the lines.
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

// What the bus says for one map: a sampled part, cheap on any bus, and a full part that reads the
// ROM through the map.
struct MapEvidence {
    // Sampled.
    bool sampled;           // the samples below were taken (boards no map byte names wait for
                            // their header's chip, or for every map to be weighed)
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
    RomEnd ended_by;        // what ended the ROM at real_size
    uint32_t answered;      // the ROM offsets below this answer on the bus
    uint32_t other_size;    // a second size whose checksum fits as well, 0 for none
};

// Weighs every map against the bus on the sampled part alone into evidence (kMapCount of them)
// and returns the best: what a live reader can afford. A chip board's map (SA-1, S-DD1, Super FX,
// BS-X) is sampled only where the header names it, by its map byte or its chip.
int choose_map(Bus& bus, const RomHeader& header, MapEvidence* evidence);

// Whether the sampled evidence (choose_map's) settles the map without reading the ROM: the best
// map is the one the map byte names, and leads every other by more than the map byte's weight.
bool samples_decide(const MapEvidence* evidence);

// SizeInDoubt: the checksum fits two sizes the bus leaves open (one-valued bytes the game's padding
// or no ROM); only a known-good dump can choose.
enum class DumpVerdict { Verified, ChecksumMismatch, NotADump, Banked, SizeInDoubt };

struct DumpAnalysis {
    RomHeader header;
    HeaderJudgement judgement;
    const char* chip;               // the banking chip, for Banked
    std::vector<MapEvidence> evidence = std::vector<MapEvidence>(memory_maps.size());   // a map each
    int map;                        // the map taken, -1 when none
    bool map_forced;
    uint32_t rom_size;              // the real size taken (found, or forced)
    uint32_t other_rom_size;        // for SizeInDoubt, the other size the checksum fits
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

// ---- What the known-good dumps' databases said --------------------------------------------

// A DAT file read for the known-good dumps: its header's name and version, and its entries.
struct DatabaseFile {
    std::string path;
    std::string name;
    std::string version;
    uint32_t entries;
};

// What the known-good dumps' databases (DAT files) said of the ROM. No files: none were read,
// and the report says where DAT files go, when folders were looked in for them.
struct DatabaseVerdict {
    std::vector<DatabaseFile> files;
    std::string text;         // the Database line: the match, why a near entry is none, or "not in"
    std::string answer;       // "known_good", "hash_differs", "bad_dump", "crc32_only" or "absent"
    std::string known_good;   // the entry's name when the ROM is a known-good dump, else empty
    std::vector<std::string> folders = {};   // with no files: the folders looked in for them
};

// ---- Cartridges in the cartridge's own slots ---------------------------------------------------

// A slot of the cartridge that holds a cartridge of its own, as the bus shows it without any
// write: a Sufami Turbo adapter's slot A or B (a mini-cartridge), a BS-X cartridge's memory pack.
struct CartridgeSlot {
    const char* name;       // "slot A", "memory pack", for the report
    const char* suffix;     // what the game file's name, its extension left off, takes: "-slot-a.st"
    BusWindow window;       // where the bus shows the slot's ROM, in the ROM's order
    bool mini_cartridge;    // a Sufami Turbo mini-cartridge, whose own header states its size
};

// The slots of the cartridge the analysis took: a Sufami Turbo adapter's two (its ROM opens with
// the adapter's id and title), a BS-X cartridge's pack slot (the BS-X LoROM map, or a HiROM game
// the header states at 2 MiB at the most whose banks E0-FF show no mirror of it). None for any
// other.
std::vector<CartridgeSlot> cartridge_slots(Bus& bus, const DumpAnalysis& analysis);

// The map (a row of the table) the cartridge's own ROM is sized and summed through: on a board
// whose slots show other cartridges beside its own ROM, the row with its reach cut to the board's
// own ROM; the row itself on any other.
MemoryMap map_of_own_rom(Bus& bus, const RomHeader& header, int map);

// How large the cartridge in a slot is, and what told: 0 for an empty slot (the open bus, or one
// value throughout, where its ROM would begin).
struct SlotSize {
    uint32_t size;
    std::string how;   // "its header states 1 MiB", "the data repeats from 512 KiB on"
};

// A mini-cartridge's header is taken where it names itself as one and states a size the slot
// shows without repeating; otherwise, and for a pack, the size is where the data starts to
// repeat, or to read the open bus or one value.
SlotSize find_slot_size(Bus& bus, const CartridgeSlot& slot);

// Where the bus shows size bytes of the slot's ROM, in its order.
std::vector<BusRange> slot_ranges(const CartridgeSlot& slot, uint32_t size);

// Copies size bytes of the slot's ROM in its order into out.
void extract_slot(Bus& bus, const CartridgeSlot& slot, uint32_t size, uint8_t* out);

// ---- A game file -------------------------------------------------------------------------------

// A copier's header: 512 bytes of its own before the game, in files of 512 bytes more than a
// whole number of KiB, which no game's size is.
constexpr uint32_t kCopierHeader = 512;

// The smallest game any board holds: one LoROM bank, where the header ends.
constexpr uint32_t kSmallestGame = 0x8000;

// A game file's game: its bytes (within the file's) without a copier's header.
struct GameBytes {
    uint8_t* bytes;
    uint32_t size;
    bool copier_header;   // one was dropped
};

GameBytes game_of_file(uint8_t* file, uint32_t size);

// Whether a file of size bytes has a game's size: a whole number of KiB after any copier's header,
// from the smallest game to the largest ROM. A dump cut short, or of more than the bus, has none.
bool game_file_size(uint64_t size);

// What a game's own bytes, in file order, say of it: the header where one map puts it, that map,
// and the checksum over the whole game.
struct GameJudgement {
    RomHeader header;
    HeaderJudgement judgement;
    int map;                  // -1: no map's place holds a header to go by
    uint16_t checksum;        // computed, as rom_checksum counts it
    bool checksum_fits;       // the stated checksum, its complement paired with it
    uint32_t save_ram_size;
};

// Takes the header that passes most of judge_header's checks among the places the maps put it
// (within size), each only where the map it names (map_for_header) puts it; then the checksum.
GameJudgement judge_game(const uint8_t* rom, uint32_t size);
