// The verdict on a dump: is it one, which map the bus shows (weighing each against the header),
// the real size, and whether the checksum holds.
#include "verdict.h"

#include "bus.h"
#include "compare.h"
#include "header.h"
#include "hex.h"
#include "maps.h"
#include "extraction.h"
#include "slots.h"

#include <algorithm>

namespace {

// What each piece of evidence weighs: a checksum that fits is near proof, a header copy where
// the map puts it strong, the rest tips the balance; the map byte decides only between equals.
// ROM kept apart outweighs the map byte: a small ROM mirrors everywhere, so a wrong map's header
// copy and mirrors can all hold, and only its halves showing the same bytes gives it away.
constexpr int kChecksumWeight = 8;
constexpr int kHeaderCopyWeight = 4;
constexpr int kSizeWeight = 2;
constexpr int kMirrorWeight = 2;
constexpr int kApartWeight = 2;
constexpr int kNamedWeight = 1;

// Whether the bus shows the header and vectors of 00:FFC0 again at the map's header offset. A map
// that puts that offset at 00:FFC0 itself learns nothing from it.
bool header_copy(Bus& bus, const MemoryMap& map)
{
    const uint32_t at = header_copy_address(map);
    if (at == kBusSize || at == kHeaderAddress)
        return false;
    const uint8_t* copy = bus_bytes(bus, at, kHeaderAndVectors);
    return bytes_alike(copy, bus_bytes(bus, kHeaderAddress, kHeaderAndVectors), kHeaderAndVectors);
}

MapEvidence weigh_samples(Bus& bus, const RomHeader& header, int map)
{
    const MemoryMap& memory_map = memory_maps[map];
    MapEvidence evidence{};
    evidence.sampled = true;
    evidence.header_copy = header_copy(bus, memory_map);
    evidence.mirrors_agree = mirrors_agree(bus, memory_map);
    evidence.kept_apart = offsets_kept_apart(bus, memory_map);
    evidence.named_by_header = map_for_header(header) == map;
    evidence.sampled_score = kHeaderCopyWeight * evidence.header_copy +
                             kMirrorWeight * evidence.mirrors_agree +
                             kApartWeight * evidence.kept_apart + kNamedWeight * evidence.named_by_header;
    evidence.score = evidence.sampled_score;
    return evidence;
}

// Adds the part of the evidence that reads the ROM through the map: real size and checksum.
void weigh_in_full(Bus& bus, const RomHeader& header, int map, uint32_t forced_size,
                   MapEvidence* evidence)
{
    // Slots beside the cartridge's own ROM hold other cartridges, never more of its own.
    const MemoryMap own_rom_map = map_of_own_rom(bus, header, map);
    evidence->weighed_in_full = true;
    const RomSizeFinding found = forced_size ? RomSizeFinding{forced_size, 0, RomEnd::Limit, forced_size, RomEnd::Limit, forced_size}
                                             : find_rom_size(bus, own_rom_map, header_rom_size(header));
    const bool pair = judge_header(header).checksum_pair;
    evidence->real_size = found.size;
    evidence->ended_by = found.ended_by;
    evidence->answered = found.answered;
    evidence->checksum = rom_checksum(bus, own_rom_map, found.size);
    evidence->checksum_fits = pair && evidence->checksum == header.checksum;
    evidence->other_size = 0;
    // One-valued bytes that may be padding or no ROM: the checksum chooses, or cannot.
    if (found.unpadded && found.unpadded != found.size) {
        const uint16_t unpadded = rom_checksum(bus, own_rom_map, found.unpadded);
        if (pair && unpadded == header.checksum && evidence->checksum_fits) {
            evidence->other_size = found.unpadded;
        } else if (pair && unpadded == header.checksum) {
            evidence->real_size = found.unpadded;
            evidence->checksum = unpadded;
            evidence->checksum_fits = true;
            evidence->ended_by = found.unpadded_ended_by;
            evidence->answered = found.unpadded_answered;
        }
    }
    const uint32_t stated = header_rom_size(header);
    evidence->size_fits = stated && evidence->real_size <= stated && evidence->real_size > stated / 2;
    evidence->score = evidence->sampled_score + kChecksumWeight * evidence->checksum_fits +
                      kSizeWeight * evidence->size_fits;
}

int best_of(const MapEvidence* evidence)
{
    int best = 0;
    for (int i = 1; i < kMapCount; ++i)
        if (evidence[i].score > evidence[best].score)
            best = i;
    return best;
}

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
    add(evidence.kept_apart, "distinct ROM where it should be");
    return list.empty() ? "no evidence" : list;
}

// The scores of every map: in full when each was weighed in full, else those of the samples.
std::string scores(const DumpAnalysis& analysis)
{
    bool full = true;
    for (const MapEvidence& evidence : analysis.evidence)
        full = full && evidence.weighed_in_full;
    std::string text = full ? "scores" : "scores on samples";
    for (int i = 0; i < kMapCount; ++i) {
        const MapEvidence& evidence = analysis.evidence[i];
        text += std::string(i ? ", " : " ") + memory_maps[i].name + " " +
                std::to_string(full ? evidence.score : evidence.sampled_score);
    }
    return text;
}

// The verdict from the evidence of the map taken: its real size must fit the map, its checksum
// decides.
void conclude(DumpAnalysis& analysis)
{
    const MemoryMap& map = memory_maps[analysis.map];
    const MapEvidence& taken = analysis.evidence[analysis.map];
    analysis.rom_size = taken.real_size;
    analysis.problem.clear();
    if (!rom_shown(map, analysis.rom_size)) {
        analysis.verdict = DumpVerdict::NotADump;
        analysis.problem = std::to_string(analysis.rom_size) + " bytes of ROM are more than " +
                           map.name + " shows on the bus";
        return;
    }
    analysis.checksum = taken.checksum;
    analysis.save_ram_size = save_ram_size(analysis.header);
    analysis.verdict = taken.checksum_fits ? DumpVerdict::Verified : DumpVerdict::ChecksumMismatch;
    analysis.other_rom_size = taken.other_size;
    if (taken.other_size && rom_shown(map, taken.other_size)) {
        analysis.verdict = DumpVerdict::SizeInDoubt;
        analysis.problem = "the checksum fits " + std::to_string(analysis.rom_size) + " bytes and " +
                           std::to_string(taken.other_size) + " bytes" +
                           " alike: the bytes between read one value throughout, the game's padding or "
                           "no ROM at all; only a known-good dump can tell";
    }
}

// Whether choose_map samples the map: every plain map, and a chip board's only where the header
// names it.
bool sampled_at_first(const RomHeader& header, int map)
{
    const MemoryMap& memory_map = memory_maps[map];
    return (memory_map.mode != kNoMode && memory_map.chip == kNoMode) || map_for_header(header) == map;
}

} // namespace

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

int choose_map(Bus& bus, const RomHeader& header, MapEvidence* evidence)
{
    for (int i = 0; i < kMapCount; ++i)
        evidence[i] = sampled_at_first(header, i) ? weigh_samples(bus, header, i) : MapEvidence{};
    return best_of(evidence);
}

bool samples_decide(const MapEvidence* evidence)
{
    const int best = best_of(evidence);
    if (!evidence[best].named_by_header)
        return false;
    // The samples themselves must favour it, not the map byte alone: HiROM and LoROM boards
    // show the same samples of a HiROM game, so its map byte could name either.
    for (int i = 0; i < kMapCount; ++i)
        if (i != best && evidence[best].sampled_score - evidence[i].sampled_score <= kNamedWeight)
            return false;
    return true;
}

DumpAnalysis analyse_chosen_map(Bus& bus, int forced_map, uint32_t forced_size)
{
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
    analysis.chip = banking_chip(analysis.header);
    const MemoryMap* parted = chip_parts_needed(analysis.header);
    if (analysis.chip && !(parted && bus.chip_parts_shown)) {
        analysis.verdict = DumpVerdict::Banked;
        analysis.problem = std::string("the cartridge has an ") + analysis.chip +
                           " chip, which shows the ROM to the bus only part at a time; a dump of "
                           "the bus cannot hold the whole game";
        // What the chip shows only when told is what a read from the reader can tell it.
        if (parted)
            analysis.problem += " (it holds " + std::to_string(parted->power_on_reach >> 20) + " of the " +
                                std::to_string(header_rom_size(analysis.header) >> 20) +
                                " MiB the header states; the rest shows only once the chip is told): "
                                "read it straight from the reader: sfc-rom --drive";
        return analysis;
    }
    const int chosen = choose_map(bus, analysis.header, analysis.evidence.data());
    analysis.map_forced = forced_map >= 0;
    analysis.map = analysis.map_forced ? forced_map : chosen;
    analysis.size_forced = forced_size != 0;
    weigh_in_full(bus, analysis.header, analysis.map, forced_size, &analysis.evidence[analysis.map]);
    conclude(analysis);
    return analysis;
}

bool all_maps_needed(const DumpAnalysis& analysis)
{
    return analysis.map >= 0 && !analysis.map_forced && !analysis.evidence[analysis.map].checksum_fits;
}

void analyse_all_maps(Bus& bus, uint32_t forced_size, DumpAnalysis& analysis)
{
    std::vector<MapEvidence>& evidence = analysis.evidence;
    std::vector<int> order;
    for (int i = 0; i < kMapCount; ++i) {
        if (!evidence[i].sampled)
            evidence[i] = weigh_samples(bus, analysis.header, i);
        order.push_back(i);
    }
    // Best samples first; a map whose samples with all the full part's weight could not pass
    // the best weighed so far (nor tie it from a place best_of ranks after it) is left unread.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return evidence[a].sampled_score > evidence[b].sampled_score; });
    int best = -1;
    for (const int i : order) {
        if (!evidence[i].weighed_in_full) {
            const int most = evidence[i].sampled_score + kChecksumWeight + kSizeWeight;
            if (best >= 0 && (most < evidence[best].score || (most == evidence[best].score && i > best)))
                continue;
            weigh_in_full(bus, analysis.header, i, forced_size, &evidence[i]);
        }
        if (best < 0 || evidence[i].score > evidence[best].score || (evidence[i].score == evidence[best].score && i < best))
            best = i;
    }
    analysis.map = best_of(evidence.data());
    conclude(analysis);
}

DumpAnalysis analyse_dump(Bus& bus, int forced_map, uint32_t forced_size)
{
    DumpAnalysis analysis = analyse_chosen_map(bus, forced_map, forced_size);
    // Samples can mislead where a checksum would not: then every map is weighed in full.
    if (all_maps_needed(analysis))
        analyse_all_maps(bus, forced_size, analysis);
    return analysis;
}

std::string map_reason(const DumpAnalysis& analysis)
{
    const MapEvidence& taken = analysis.evidence[analysis.map];
    const std::string name = memory_maps[analysis.map].name;
    if (analysis.map_forced)
        return "taken from --map; the bus shows: " + evidence_list(taken);
    const uint8_t map_byte = analysis.header.map_byte;
    const int named = map_for_byte(map_byte);
    if (named == analysis.map)
        return "the map byte " + hex_number(map_byte, 2) + " names it; the bus shows: " +
               evidence_list(taken);
    if (map_for_header(analysis.header) == analysis.map)
        return "the cartridge type " + hex_number(analysis.header.cartridge_type, 2) + " names its chip; the bus shows: " +
               evidence_list(taken);
    const std::string why = "the bus fits " + name + " best (" + evidence_list(taken) + "; " +
                            scores(analysis) + ")";
    if (named < 0)
        return "the map byte " + hex_number(map_byte, 2) + " names no map; " + why;
    return "the map byte " + hex_number(map_byte, 2) + " names " + memory_maps[named].name + ", but " + why;
}
