// The progress line of a direct read: one console line that updates in place, as tavo's does.
#include "progress.h"

#include "volume.h"

#include <algorithm>
#include <cstdio>

namespace {

// Often enough to look alive, seldom enough to cost nothing: a few redraws a second at most,
// however many reads come in between.
constexpr uint32_t kRedrawMs = 200;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr uint64_t kKiB = 1024;
void show(const Progress& progress, const std::string& line)
{
    if (progress.draw)
        progress.draw(line);
    else
        console_progress_line(line);
}

void draw(Progress& progress, uint32_t now)
{
    const uint64_t planned = std::max(progress.planned, progress.done);
    const uint32_t elapsed = now - progress.started_ms;
    char line[160];
    // In the unit of the whole step, so that a small one never reads "0.00 of 0.00 MiB".
    const char* unit = "bytes";
    uint64_t per_unit = 1;
    if (planned >= kKiB) {
        unit = "KiB";
        per_unit = kKiB;
    }
    int length = 0;
    if (planned >= kMiB)
        length = std::snprintf(line, sizeof line, "%s %s: %.2f of %.2f MiB", progress.verb, progress.what,
                               double(progress.done) / kMiB, double(planned) / kMiB);
    else
        length = std::snprintf(line, sizeof line, "%s %s: %llu of %llu %s", progress.verb, progress.what,
                               static_cast<unsigned long long>(progress.done / per_unit),
                               static_cast<unsigned long long>((planned + per_unit - 1) / per_unit), unit);
    if (progress.mended > 0) {
        std::snprintf(line + length, sizeof line - size_t(length), "; re-reading %u unsteady sectors",
                      progress.mended);
    } else if (elapsed > 0 && progress.done > 0) {
        // No rate, and no time left, before there is anything to tell them from.
        const double rate = double(progress.done) * 1000.0 / elapsed;
        const auto left = uint32_t(double(planned - progress.done) / rate);
        std::snprintf(line + length, sizeof line - size_t(length), ", %.0f KiB/s, %u:%02u left", rate / 1024.0,
                      left / 60, left % 60);
    }
    show(progress, line);
    progress.drawn_ms = now;
    progress.drawn = true;
}

void draw_when_due(Progress& progress)
{
    const uint32_t now = host_clock_ms();
    if (progress.shown && progress.stepping && (!progress.drawn || now - progress.drawn_ms >= kRedrawMs))
        draw(progress, now);
}

} // namespace

void progress_step(Progress& progress, const char* what, uint64_t planned)
{
    progress.what = what;
    progress.stepping = true;
    progress.done = 0;
    progress.planned = planned;
    progress.mended = 0;
    progress.started_ms = host_clock_ms();
}

void progress_advance(Progress& progress, uint64_t bytes)
{
    if (!progress.mending)
        progress.done += bytes;
    draw_when_due(progress);
}

void progress_mending(Progress& progress, bool mending)
{
    progress.mending = mending;
    if (!mending)
        return;
    ++progress.mended;
    draw_when_due(progress);
}

void progress_end(Progress& progress)
{
    if (progress.drawn)
        show(progress, "");
    progress.drawn = false;
    progress.stepping = false;
}
