// The whole direct read: the judgement over the reader's bus, the ROM read twice and mended when
// its checksum fails (or when asked) before every map is weighed in full, the battery RAM always
// read twice, and the record of what the reads showed.
#include "direct.h"

#include "volume.h"

#include <algorithm>

namespace {

DumpAnalysis judged(DirectRead& read, const DirectOptions& options, bool all_maps)
{
    DumpAnalysis analysis = analyse_chosen_map(read.bus, options.map, options.size);
    if (all_maps && all_maps_needed(analysis))
        analyse_all_maps(read.bus, options.size, analysis);
    return analysis;
}

// Judges the chosen map; mends what was read and judges again while that brings new reads, and
// only then, if its checksum still does not fit, weighs every map (mending what that reads too).
DumpAnalysis judge(DirectRead& read, const DirectOptions& options)
{
    DumpAnalysis analysis = judged(read, options, false);
    read.rom_read_twice = options.verify || analysis.verdict != DumpVerdict::Verified;
    for (const bool all_maps : {false, true}) {
        if (all_maps) {
            if (!all_maps_needed(analysis) || bus_failed(read.bus))
                break;
            analysis = judged(read, options, true);
        }
        while (read.rom_read_twice && !bus_failed(read.bus) &&
               mend_fetched(read, 0, kBusSize, "ROM again"))
            analysis = judged(read, options, all_maps);
    }
    return analysis;
}

// The battery RAM, read and then read again and mended: it is small, and a save is precious.
void read_save_ram(DirectRead& read, const DumpAnalysis& analysis)
{
    const std::vector<BusRange> ranges = save_ram_ranges(memory_maps[analysis.map], analysis.save_ram_size);
    progress_step(read.progress, "RAM", analysis.save_ram_size);
    for (const BusRange& range : ranges)
        bus_bytes(read.bus, range.address, range.length);
    for (const BusRange& range : ranges)
        if (!bus_failed(read.bus))
            mend_fetched(read, range.address, range.address + range.length, "RAM again");
}

// Adjacent addresses as one range; addresses sorted and distinct.
std::vector<BusRange> merged_ranges(const std::vector<uint32_t>& addresses)
{
    std::vector<BusRange> ranges;
    for (const uint32_t address : addresses) {
        if (!ranges.empty() && ranges.back().address + ranges.back().length == address)
            ++ranges.back().length;
        else
            ranges.push_back({address, 1});
    }
    return ranges;
}

std::vector<uint32_t> sorted(std::vector<uint32_t> addresses)
{
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

} // namespace

DumpAnalysis read_direct(DirectRead& read, const DirectOptions& options)
{
    const uint32_t started = host_clock_ms();
    read.progress.shown = options.progress;
    read.tally.progress = &read.progress;
    read.bus = reader_bus(&read.tally);
    const uint32_t stated = header_rom_size(read_header(read.bus));
    progress_step(read.progress, "ROM", stated ? stated : kMaxRomSize);
    DumpAnalysis analysis = judge(read, options);
    const bool judged_whole = analysis.verdict == DumpVerdict::Verified ||
                              analysis.verdict == DumpVerdict::ChecksumMismatch;
    if (judged_whole && analysis.save_ram_size && !bus_failed(read.bus))
        read_save_ram(read, analysis);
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
    check.read_twice = read.rom_read_twice;
    const std::vector<uint32_t> unsteady = sorted(read.unsteady);
    check.unsteady_bytes = uint32_t(unsteady.size());
    check.unsteady_ranges = merged_ranges(unsteady);
    check.flipped_lines = connector_lines('D', read.flipped);
    const AddressLines lines = address_lines_shown(read.bus, read.read_twice, unsteady, read.odd_reads);
    check.address_lines_wrong = connector_lines('A', lines.wrong);
    check.address_lines_high = connector_lines('A', lines.high);
    check.address_lines_low = connector_lines('A', lines.low);
    check.unsettled = sorted(read.unsettled);
    return check;
}

ExitStatus direct_status(const DirectRead& read, const DumpAnalysis& analysis)
{
    if (bus_failed(read.bus))
        return ExitStatus::Reader;
    if (analysis.verdict == DumpVerdict::NotADump)
        return ExitStatus::Unusable;
    if (analysis.verdict == DumpVerdict::Banked)
        return ExitStatus::Banked;
    if (!read.unsettled.empty() || analysis.verdict != DumpVerdict::Verified)
        return ExitStatus::NotVerified;
    return ExitStatus::Done;
}

ExitStatus read_cartridge(const char* drive, const DirectOptions& options, DirectRead& read,
                          DumpAnalysis& analysis, std::string* problem)
{
    if (!take_reader_quietly(drive, problem))
        return ExitStatus::Reader;
    analysis = read_direct(read, options);
    const ExitStatus status = direct_status(read, analysis);
    if (status == ExitStatus::Reader)
        *problem = "the reader stopped answering during the read";
    return status;
}
