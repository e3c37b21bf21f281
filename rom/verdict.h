// The verdict on a dump: every map weighed against the bus, one taken, its real size and
// checksum, and what the judgement found wrong.
#pragma once

#include "bus.h"
#include "header.h"
#include "maps.h"
#include "extraction.h"

#include <cstdint>
#include <string>
#include <vector>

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
