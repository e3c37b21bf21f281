// Progress on a console: one line that updates in place while a run reads or writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
