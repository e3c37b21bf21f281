// The whole read of a cartridge straight from the reader: reading and judging it with its lock
// held, what the reads showed, and how the read ends.
#pragma once

#include "rom.h"
#include "mend.h"
#include "read_check.h"
#include "status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
