// The verdict on a dump: is it one, which map the bus shows (weighing each against the header),
// the real size, and whether the checksum holds.
#include "rom.h"

#include <cstdio>
#include <cstring>

namespace {

// What each piece of evidence weighs: a checksum that fits is near proof, a header copy where
// the map puts it strong, the rest tips the balance; the map byte decides only between equals.
constexpr int kChecksumWeight = 8;
// Scores run from 0 to 17. A map with a header copy, a fitting size and agreeing mirrors (4+2+2=8)
// ties one with only a fitting checksum (8), and the named map's 1 then settles it.
constexpr int kHeaderCopyWeight = 4;
constexpr int kSizeWeight = 2;
constexpr int kMirrorWeight = 2;
constexpr int kNamedWeight = 1;

// Whether the bus shows the header and vectors of 00:FFC0 again at the map's header offset.
bool header_copy(const uint8_t* bus, const MemoryMap& map)
{
    // header_copy_address gives kBusSize when the map has no place for a copy; the short-circuit
    // then counts the copy as absent without comparing.
    const uint32_t at = header_copy_address(map);
    return at != kBusSize && std::memcmp(bus + at, bus + kHeaderAddress, kHeaderAndVectors) == 0;
}

// Strict greater-than keeps the first of equal scores, so ties go to the lower map index; with
// every score 0, map 0 is taken.
int best_map(const DumpAnalysis& analysis)
{
    int best = 0;
    for (int i = 1; i < kMapCount; ++i)
        if (analysis.evidence[i].score > analysis.evidence[best].score)
            best = i;
    return best;
}

// Joins the present kinds of evidence with ", " in a fixed order, e.g. "checksum fits, mirrors
// agree"; named_by_header is left out, since map_reason states the map byte itself.
std::string evidence_list(const MapEvidence& evidence)
{
    std::string list;
    const auto add = [&list](bool present, const char* what) {
        if (present)
            list += (list.empty() ? "" : ", ") + std::string(what);
    };
    add(evidence.checksum_fits, "checksum fits");
    add(evidence.header_copy, "header copy in place");
    add(evidence.size_fits, "size fits the header");
    add(evidence.mirrors_agree, "mirrors agree");
    return list.empty() ? "no evidence" : list;
}

// Lists every map's score, e.g. "scores <name> 8, <name> 3", to explain a choice that went against
// the map byte.
std::string scores(const DumpAnalysis& analysis)
{
    std::string text = "scores";
    for (int i = 0; i < kMapCount; ++i)
        text += std::string(i ? ", " : " ") + memory_maps[i].name + " " +
                std::to_string(analysis.evidence[i].score);
    return text;
}

// Eight chars hold "0x", two hex digits and the terminator.
std::string byte_text(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

} // namespace

// Names the failed checks in a fixed order, comma-joined; an empty result means every check
// passed.
std::string header_problems(const HeaderJudgement& judgement)
{
    std::string list;
    const auto add = [&list](bool passed, const char* what) {
        if (!passed)
            list += (list.empty() ? "" : ", ") + std::string(what);
    };
    add(judgement.reset_in_rom, "reset vector below 0x8000");
    add(judgement.title_printable, "title not printable");
    add(judgement.map_known, "unknown map byte");
    add(judgement.rom_size_plausible, "implausible ROM size");
    add(judgement.ram_size_plausible, "implausible RAM size");
    add(judgement.region_known, "unknown region");
    add(judgement.checksum_pair, "checksum and complement do not pair");
    return list;
}

// Scores one map against the header; forced_size replaces the size search for every map alike, so
// only the layout differs between them.
MapEvidence weigh_map(const uint8_t* bus, const RomHeader& header, int map, uint32_t forced_size)
{
    const MemoryMap& rows = memory_maps[map];
    MapEvidence evidence;
    evidence.header_copy = header_copy(bus, rows);
    evidence.real_size = forced_size ? forced_size : real_rom_size(bus, rows);
    evidence.checksum = rom_checksum(bus, rows, evidence.real_size);
    // A matching sum counts only when the header's checksum and complement pair, so an equal sum
    // in a broken header earns nothing.
    evidence.checksum_fits = judge_header(header).checksum_pair && evidence.checksum == header.checksum;
    const uint32_t stated = header_rom_size(header);
    // The real size must lie in the upper half of the stated size: stated 0x100000 accepts 0x80001
    // to 0x100000 and rejects 0x80000; a stated 0 (implausible byte) never fits.
    evidence.size_fits = stated && evidence.real_size <= stated && evidence.real_size > stated / 2;
    evidence.mirrors_agree = mirrors_agree(bus, rows);
    evidence.named_by_header = map_for_byte(header.map_byte) == map;
    evidence.score = kChecksumWeight * evidence.checksum_fits + kHeaderCopyWeight * evidence.header_copy +
                     kSizeWeight * evidence.size_fits + kMirrorWeight * evidence.mirrors_agree +
                     kNamedWeight * evidence.named_by_header;
    return evidence;
}

DumpAnalysis analyse_dump(const uint8_t* bus, int forced_map, uint32_t forced_size)
{
    // map stays -1 on both early returns that follow, with evidence all zero, so map_reason must
    // not be called on those results.
    DumpAnalysis analysis{};
    analysis.map = -1;
    analysis.header = read_header(bus);
    analysis.judgement = judge_header(analysis.header);
    if (!header_plausible(analysis.judgement)) {
        analysis.verdict = DumpVerdict::NotADump;
        analysis.problem = "no plausible cartridge header at bus address 00:FFC0 (" +
                           header_problems(analysis.judgement) + ")";
        return analysis;
    }
    // Banked boards stop here before any weighing, since no map shows their whole ROM on the bus.
    analysis.chip = banking_chip(analysis.header);
    if (analysis.chip) {
        analysis.verdict = DumpVerdict::Banked;
        analysis.problem = std::string("the cartridge has an ") + analysis.chip +
                           " chip, which shows the ROM to the bus only part at a time; a dump of "
                           "the bus cannot hold the whole game";
        return analysis;
    }
    // Every map is weighed even when one is forced, so map_reason can still report what the bus
    // shows for the forced map.
    for (int i = 0; i < kMapCount; ++i)
        analysis.evidence[i] = weigh_map(bus, analysis.header, i, forced_size);
    analysis.map_forced = forced_map >= 0;
    analysis.map = analysis.map_forced ? forced_map : best_map(analysis);
    const MemoryMap& map = memory_maps[analysis.map];
    const MapEvidence& taken = analysis.evidence[analysis.map];
    analysis.size_forced = forced_size != 0;
    analysis.rom_size = taken.real_size;
    // A size beyond what the chosen map shows makes it no dump even with a plausible header; map
    // and rom_size stay set for the message.
    if (!rom_shown(map, analysis.rom_size)) {
        analysis.verdict = DumpVerdict::NotADump;
        analysis.problem = std::to_string(analysis.rom_size) + " bytes of ROM are more than " +
                           map.name + " shows on the bus";
        return analysis;
    }
    analysis.checksum = taken.checksum;
    analysis.save_ram_size = save_ram_size(analysis.header);
    // Only the taken map's checksum_fits decides between Verified and ChecksumMismatch.
    analysis.verdict = taken.checksum_fits ? DumpVerdict::Verified : DumpVerdict::ChecksumMismatch;
    return analysis;
}

// Needs analysis.map set. A forced map is explained by its evidence alone, and so is one the map
// byte names; any other is explained by its lead in the scores.
std::string map_reason(const DumpAnalysis& analysis)
{
    const MapEvidence& taken = analysis.evidence[analysis.map];
    const std::string name = memory_maps[analysis.map].name;
    if (analysis.map_forced)
        return "taken from --map; the bus shows: " + evidence_list(taken);
    const uint8_t map_byte = analysis.header.map_byte;
    const int named = map_for_byte(map_byte);
    if (named == analysis.map)
        return "the map byte " + byte_text(map_byte) + " names it; the bus shows: " +
               evidence_list(taken);
    const std::string why = "the bus fits " + name + " best (" + evidence_list(taken) + "; " +
                            scores(analysis) + ")";
    if (named < 0)
        return "the map byte " + byte_text(map_byte) + " names no map; " + why;
    return "the map byte " + byte_text(map_byte) + " names " + memory_maps[named].name + ", but " + why;
}
