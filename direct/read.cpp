// The whole direct read: the judgement over the reader's bus, the ROM it takes read twice and
// mended (three times when its checksum does not fit), the battery RAM likewise, and the record
// of what the reads showed.
#include "whole_read.h"

#include "rom.h"
#include "chip.h"
#include "connector.h"
#include "mend.h"
#include "progress.h"
#include "read_check.h"
#include "reader_bus.h"

#include "volume.h"

#include <algorithm>

namespace {

// The header and its vectors, with the extended header's 16 bytes before them.
constexpr uint32_t kHeaderFirst = kHeaderAddress - 0x10;

DumpAnalysis judged(DirectRead& read, const DirectOptions& options, bool all_maps)
{
    DumpAnalysis analysis = analyse_chosen_map(read.bus, options.map, options.size);
    if (all_maps && all_maps_needed(analysis))
        analyse_all_maps(read.bus, options.size, analysis);
    return analysis;
}

// Whether the analysis took a ROM it could read whole, fitting its checksum or not.
bool judged_whole(const DumpAnalysis& analysis)
{
    return analysis.verdict == DumpVerdict::Verified || analysis.verdict == DumpVerdict::ChecksumMismatch ||
           analysis.verdict == DumpVerdict::SizeInDoubt;
}

// Calls visit(address, length) for each run of the bus that shows the ROM the analysis took.
template <typename Visit>
void for_each_rom_run(const DumpAnalysis& analysis, Visit visit)
{
    if (analysis.map < 0)
        return;
    const MemoryMap& map = memory_maps[analysis.map];
    for (uint32_t offset = 0; offset < analysis.rom_size;) {
        uint32_t run;
        const uint32_t address = rom_bus_address(map, offset, &run);
        if (run == 0)
            return;
        const uint32_t length = std::min(run, analysis.rom_size - offset);
        if (address != kBusSize)
            visit(address, length);
        offset += length;
    }
}

// Reads the header's chunk and the ROM the analysis took once more (pass 2 or 3); the samples
// elsewhere only choose between maps, and are read once, unless the map is in doubt: then
// everything fetched is. Returns whether anything was read.
bool read_rom_again(DirectRead& read, const DumpAnalysis& analysis, int pass, bool map_in_doubt)
{
    const char* what = pass == 2 ? "ROM again" : "ROM a third time";
    if (map_in_doubt)
        return read_again(read, 0, kBusSize, pass, what);
    bool any = read_again(read, kHeaderFirst, kHeaderAddress + kHeaderAndVectors, pass, what);
    for_each_rom_run(analysis, [&](uint32_t address, uint32_t length) {
        any = read_again(read, address, address + length, pass, what) || any;
    });
    return any;
}

// The reads every byte of the ROM the analysis took has had.
int least_rom_reads(const DirectRead& read, const DumpAnalysis& analysis)
{
    int least = kMostReads;
    for_each_rom_run(analysis, [&](uint32_t address, uint32_t length) {
        const uint32_t end = (address + length + read.sector_size - 1) / read.sector_size;
        for (uint32_t sector = address / read.sector_size; sector < end; ++sector)
            least = std::min<int>(least, std::max<int>(1, read.sector_reads[sector]));
    });
    return least;
}

// Whether the samples leave no doubt about the map taken: it shows everything they look for, and
// no other map scores as well on them, the map byte counted where it may break a tie, or else
// they settle it alone (samples_decide). Only then is reading the other maps' whole ROM to weigh
// them in full left out when the checksum does not fit.
bool taken_map_beyond_doubt(const DumpAnalysis& analysis, bool map_byte_breaks_ties)
{
    const MapEvidence& taken = analysis.evidence[analysis.map];
    if (!taken.header_copy || !taken.mirrors_agree || !taken.kept_apart)
        return false;
    if (!map_byte_breaks_ties)
        return samples_decide(analysis.evidence.data());
    for (int i = 0; i < kMapCount; ++i)
        if (i != analysis.map && analysis.evidence[i].sampled_score >= taken.sampled_score)
            return false;
    return true;
}

// Judges the chosen map, reads its ROM again and mends it (and the samples, where bytes flip),
// and judges again while that brings new reads; a third read when the checksum still does not
// fit, so that bytes two reads got wrong the same way are found; only then, if the samples leave
// the map in doubt, weighs every map in full, and reads all that fetched again in turn, so that
// no map loses on a flipped sample or byte. A first read that is vouched for is proof enough.
DumpAnalysis judge(DirectRead& read, const DirectOptions& options)
{
    DumpAnalysis analysis = judged(read, options, false);
    read.vouched = judged_whole(analysis) && !bus_failed(read.bus) && !read.noise && options.vouched &&
                   options.vouched(read.bus, analysis);
    bool all_maps = false;
    while (!read.vouched && !bus_failed(read.bus) && !read.noise) {
        const bool fits = analysis.verdict == DumpVerdict::Verified;
        // Once bytes are seen to flip, the samples are read again too, lest a flipped one chose
        // the map.
        if (read_rom_again(read, analysis, 2, all_maps) ||
            (read.unsteady.count && read_rom_again(read, analysis, 2, true)) ||
            (!fits && read_rom_again(read, analysis, 3, all_maps))) {
            analysis = judged(read, options, all_maps);
        } else if (!all_maps && all_maps_needed(analysis) &&
                   !taken_map_beyond_doubt(analysis, options.map_byte_breaks_ties)) {
            all_maps = true;
            analysis = judged(read, options, true);
        } else {
            break;
        }
    }
    if (!read.sector_reads.empty())
        read.rom_reads = least_rom_reads(read, analysis);
    return analysis;
}

} // namespace

void read_save_ram(DirectRead& read, const BusWindow& window, uint32_t size, bool third_read)
{
    const std::vector<BusRange> ranges = save_ram_ranges(window, size);
    progress_step(read.progress, "RAM", size);
    for (const BusRange& range : ranges)
        bus_bytes(read.bus, range.address, range.length);
    for (int pass = 2; pass <= 3; ++pass) {
        if (pass == 3 && !third_read && read.unsteady.count == 0)
            break;
        for (const BusRange& range : ranges)
            read_again(read, range.address, range.address + range.length, pass,
                       pass == 2 ? "RAM again" : "RAM a third time");
    }
}

DumpAnalysis read_direct(DirectRead& read, const DirectOptions& options)
{
    const uint32_t started = host_clock_ms();
    read.progress.shown = options.progress;
    read.tally.progress = &read.progress;
    read.bus = reader_bus(&read.tally);
    const RomHeader header = read_header(read.bus);
    const uint32_t stated = header_rom_size(header);
    // A ROM that reaches beyond what the board shows at power-on is read part by part, the chip
    // told which to show, and put back as it was before anything is judged further.
    read.tally.chip_map = chip_parts_needed(header);
    read.bus.chip_parts_shown = read.tally.chip_map != nullptr;
    progress_step(read.progress, "ROM", stated ? stated : kMaxRomSize);
    DumpAnalysis analysis = judge(read, options);
    if (judged_whole(analysis) && analysis.save_ram_size && !bus_failed(read.bus) && !read.noise)
        // A ROM that fits, or that a known-good dump vouches for, shows the contacts read right.
        read_save_ram(read, save_ram_window(analysis.header, memory_maps[analysis.map]), analysis.save_ram_size,
                      analysis.verdict != DumpVerdict::Verified && !read.vouched);
    chip_parts_done(read.tally);
    progress_end(read.progress);
    analysis.stuck_lines = stuck_data_lines(read.tally.levels);
    read.milliseconds = host_clock_ms() - started;
    return analysis;
}

ReadCheck read_check(const DirectRead& read)
{
    ReadCheck check;
    check.bytes_served = read.tally.bytes_served;
    check.milliseconds = read.milliseconds;
    check.reads = read.rom_reads;
    check.unsteady_bytes = read.unsteady.count;
    check.unsteady_ranges = address_runs(read.unsteady, kMostListed, &check.unsteady_range_count);
    check.flipped_lines = connector_lines('D', read.flipped);
    const AddressLines lines = address_lines_shown(read);
    check.address_lines_wrong = connector_lines('A', lines.wrong);
    check.address_lines_high = connector_lines('A', lines.high);
    check.address_lines_low = connector_lines('A', lines.low);
    check.unsettled_bytes = read.unsettled.count;
    uint32_t runs = 0;
    for (const BusRange& run : address_runs(read.unsettled, kMostListed, &runs))
        for (uint32_t k = 0; k < run.length && check.unsettled.size() < kMostListed; ++k)
            check.unsettled.push_back(run.address + k);
    return check;
}

ExitStatus direct_status(const DirectRead& read, const DumpAnalysis& analysis)
{
    if (!read.tally.chip.written.empty())
        return ExitStatus::Reader;
    if (read.tally.interrupted)
        return ExitStatus::Interrupted;
    if (bus_failed(read.bus))
        return ExitStatus::Reader;
    if (read.noise)
        return ExitStatus::Unusable;
    return verdict_status(analysis.verdict, read.unsettled.count != 0, false);
}

ExitStatus read_cartridge(const char* drive, const DirectOptions& options, DirectRead& read,
                          DumpAnalysis& analysis, std::string* problem)
{
    if (!take_reader_quietly(drive, problem))
        return ExitStatus::Reader;
    if (options.before_read)
        if (const std::optional<ExitStatus> refused = options.before_read(problem))
            return *refused;
    analysis = read_direct(read, options);
    const ExitStatus status = direct_status(read, analysis);
    if (status == ExitStatus::Reader)
        *problem = read.tally.chip.written.empty()
                       ? reader_lost_words("the cartridge")
                       : reader_lost_words("the cartridge") + "; " + chip_left_words(read.tally.chip);
    if (status == ExitStatus::Interrupted)
        *problem = "interrupted: the cartridge's chip is back as at power-on";
    if (status == ExitStatus::Unusable && read.noise)
        *problem = "the reads are noise: " + std::to_string(read.differing) + " of " +
                   std::to_string(read.compared) +
                   " bytes read again came back different; is the cartridge seated? Reseat it, "
                   "clean its contacts and try again";
    return status;
}
