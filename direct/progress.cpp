// The progress line of a direct read: one console line that updates in place, as tavo's does.
#include "direct.h"

#include "volume.h"
#include "volume.h"

#include <algorithm>
#include <cstdio>

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr uint32_t kRedrawMs = 200;
constexpr double kMiB = 1024.0 * 1024.0;

void draw(Progress& progress, uint32_t now)
{
    const uint64_t planned = std::max(progress.planned, progress.done);
    const uint32_t elapsed = now - progress.started_ms;
    const double rate = elapsed ? double(progress.done) * 1000.0 / elapsed : 0;
    const auto left = uint32_t(rate > 0 ? double(planned - progress.done) / rate : 0);
    console_printf("%s %s: %.2f of %.2f MiB, %.0f KiB/s, %u:%02u left   \r", progress.verb, progress.what,
                   double(progress.done) / kMiB, double(planned) / kMiB, rate / 1024.0, left / 60,
                   left % 60);
    progress.drawn_ms = now;
    progress.drawn = true;
}

} // namespace

void progress_step(Progress& progress, const char* what, uint64_t planned)
{
    progress.what = what;
    progress.done = 0;
    progress.planned = planned;
    progress.started_ms = host_clock_ms();
    if (progress.shown)
        draw(progress, progress.started_ms);
}

void progress_advance(Progress& progress, uint64_t bytes)
{
    progress.done += bytes;
    if (!progress.shown)
        return;
    const uint32_t now = host_clock_ms();
    if (now - progress.drawn_ms >= kRedrawMs || progress.done >= progress.planned)
        draw(progress, now);
}

void progress_end(Progress& progress)
{
    if (progress.drawn)
        console_printf("%72s\r", "");
    progress.drawn = false;
}
