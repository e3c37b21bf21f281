// What a run says: sfc-rom's report on a dump or a read straight from the reader, as text for a
// person and as one JSON object for a program, the picture of the bus in SVG and the cells it
// draws, and the names of the files a run writes, all of it valid UTF-8.
#pragma once

#include "rom.h"
#include "dat.h"
#include "direct.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Text and file names ---------------------------------------------------------------------

// A file name for a game from its title: one name that is valid and harmless on Windows and
// Linux (no separators, reserved device names, forbidden or control characters, leading dashes
// or dots, or trailing dots and spaces), half-width katakana spelt in romaji (Hepburn), any other
// character beyond ASCII as '_', "untitled" when nothing is left, with extension (".sfc") added.
std::string file_name_for_title(const std::string& title, const char* extension);

// Why the title read cannot name the game's files, on the run's evidence: a data line stuck, a
// byte of the title that read unsteadily where the checksum does not prove the mending, or never
// settled (check, nullptr for a dump file), or a byte that is no character of a title (JIS X
// 0201); empty when it can.
std::string title_doubt(const DumpAnalysis& analysis, const ReadCheck* check);

// The file name of a game no database names: its title's (file_name_for_title), or, when
// title_doubt has a reason, its CRC32 in hex ("4f732b21.sfc"), lest a garbled title name it.
std::string game_file_name(const DumpAnalysis& analysis, const ReadCheck* check, uint32_t crc32,
                           const char* extension);

// One step through UTF-8 text at text[at] (at < text.size()): a well-formed sequence of length
// bytes and its code point, or, where the bytes are not well-formed, the longest start of a
// sequence they make (at least one byte), which stands for one U+FFFD.
struct Utf8Sequence {
    size_t length;
    bool well_formed;
    uint32_t code_point;   // 0xFFFD when not well-formed
};

Utf8Sequence utf8_sequence(const std::string& text, size_t at);

// Text whose lines are at most width columns (a character each), each line too long broken at
// its spaces, the lines it is broken into indented by indent spaces (the report's label column);
// a word wider than the room stays whole, and spaces within the first indent columns never break.
std::string wrap_lines(const std::string& text, size_t width, size_t indent);

// The report's width, within an 80-column console lest it break lines itself mid-word; and the
// indent of a broken line's rest, two past the label column, so that it is told from a line of
// its own under the label.
constexpr size_t kReportWidth = 79;
constexpr size_t kReportIndent = 13;

// ---- The report ----------------------------------------------------------------------------

// The files a run wrote.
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

// The stuck lines in words, with what to do: "D5 (pin 51) reads 0 in every byte: clean the
// contacts"; empty for none.
std::string stuck_lines_text(const std::vector<StuckLine>& lines);

// A JSON string, quoted and escaped, always valid UTF-8: each ill-formed run of bytes a decoder
// stops at becomes one U+FFFD.
std::string json_string(const std::string& text);

// ---- The picture of the bus --------------------------------------------------------------------

// The bus drawn as 256 rows (banks 00-FF) of 16 cells of 4 KiB.
constexpr uint32_t kCellSize = 0x1000;
constexpr uint32_t kCellsPerBank = 0x10000 / kCellSize;
constexpr uint32_t kCellCount = kBusSize / kCellSize;

enum class CellKind : uint8_t {
    Rom,           // ROM through the map taken, below the real size
    Mirror,        // the same bytes again: a mirror window, offsets past the real size, RAM repeated
    SaveRam,       // the battery RAM, through the map's window for the RAM's size
    OpenBus,       // undecoded, no chip answers: each byte its address's high byte, or the one
                   // value the bus's other undecoded places read (pulled high or low)
    NotRead,       // the bus never fetched it
    Unexplained,   // data the map does not explain, or ROM at odds with every other place showing it
    Register,      // one value throughout, not the open bus's: a chip's registers at power-on
};

// What each cell shows (kCellCount of them, bank by bank), from the map and sizes the analysis
// took and the bytes the bus already holds; it fetches nothing. Every place the map shows the
// same ROM offsets (its windows, and offsets past the real size, which boards repeat) must agree
// with another such place that is not open bus, or, where there is none, stand alone; a cell
// that agrees with no other is unexplained, be it in the first window or a mirror, since the
// bus cannot tell which of two disagreeing places is the ROM. Cells no window names count as a
// mirror where they repeat the ROM 32 KiB above (a board leaving A15 undecoded) or a battery RAM
// cell at the same place in its bank. Beyond where the ROM stops answering, and where no window
// reaches, a cell of one value throughout is undecoded (OpenBus) when it reads the value the bus's
// undecoded places read, and a chip's registers otherwise.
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

// ---- The cartridges in the cartridge's own slots ---------------------------------------------

// A slot's cartridge as the run wrote it: its file (none for an empty slot), hashes and what the
// databases said of it.
struct SlotReport {
    SlotTaken taken;
    std::string path;
    RomHashes hashes = {};
    DatabaseVerdict database = {};
};

// Whether the slot's file is proven: a known-good dump, or two reads (or dumps) that agree in
// every byte (no checksum of its own can prove it).
bool slot_verified(const SlotReport& slot);

// The report's lines on each slot, after the game's: its size and file, or that it is empty; its
// evidence; the databases' answer; its hashes. As text, and as the JSON report's "slots" array.
std::string slots_text(const std::vector<SlotReport>& slots);
std::string slots_json(const std::vector<SlotReport>& slots);

// ---- Game files checked --------------------------------------------------------------------------

// A game file as sfc-rom checked it: judged on its own bytes, looked up in the DATs read, and
// what --rename did with it.
struct GameReport {
    std::string path;
    std::string problem;            // why it is no game to judge; empty when it was read
    bool copier_header = false;     // one was dropped
    uint32_t size = 0;              // the game's, without a copier's header
    GameJudgement judgement{};
    RomHashes hashes{};
    DatabaseVerdict database = {};
    std::string renamed;            // the new path --rename gave it
    std::string left;               // why --rename left it as it was ("not renamed: ...")
};

// What a game file is, for its line and the summary.
enum class GameKind { KnownGood, BadDump, NotInDat, ChecksumWrong, Unreadable };

// Unreadable when it could not be read or holds no header to go by; a known-good dump; a bad dump
// (an entry the DAT marks so, or one whose CRC32 matches and another hash does not); else by the
// checksum.
GameKind game_kind(const GameReport& game);

// Why an unreadable game file is no game to judge, in words put after its name.
std::string game_problem(const GameReport& game);

// One game file in full, as the report on a dump says what applies: header, map, checksum,
// database, hashes, and what --rename did.
std::string game_text(const GameReport& game);

// One game file in one line of at most 79 columns: its kind, its name, and a word on it.
std::string game_line(const GameReport& game);

// How many game files of each kind, in lines of at most 79 columns; dats_read says whether any
// DAT was read (when none was, no game can be known-good).
std::string games_summary(const std::vector<GameReport>& games, bool dats_read);

// The game files as one JSON object: status, each game, and the summary's counts.
std::string games_json(const std::vector<GameReport>& games, int status);
