// Times the whole dump through a mounted sfc-reader against the floor: the same 16 MiB read raw
// with O_DIRECT in 64 KiB reads from the same mount. Run by bench/run.sh.
//
//   dump_bench run MOUNT OUTDIR N    N timed rounds; the dump's image goes to OUTDIR
#include "cart.h"
#include "dump.h"
#include "output.h"
#include "reader.h"
#include "volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

alignas(kFallbackAlign) uint8_t floor_buffer[kChunkSize];

double now_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The least any dumper must do: every byte of both halves read once, unbuffered, 64 KiB at a
// time, through one descriptor, with no commands and nothing kept.
bool read_floor(const char* mount)
{
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/DUMP.ROM", mount);
    const int fd = open(path, O_RDONLY | O_DIRECT);
    if (fd < 0)
        return false;
    bool complete = true;
    for (int half = 0; half < 2; ++half) {
        for (off_t offset = 0; offset < kHalfSize; offset += kChunkSize)
            complete = complete && pread(fd, floor_buffer, kChunkSize, offset) == kChunkSize;
    }
    close(fd);
    return complete;
}

// The same reads, each with its own open and close as the device protocol has them.
bool read_floor_reopening(const char* mount)
{
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/DUMP.ROM", mount);
    bool complete = true;
    for (int half = 0; half < 2; ++half) {
        for (off_t offset = 0; offset < kHalfSize; offset += kChunkSize) {
            const int fd = open(path, O_RDONLY | O_DIRECT);
            complete = complete && fd >= 0 && pread(fd, floor_buffer, kChunkSize, offset) == kChunkSize;
            if (fd >= 0)
                close(fd);
        }
    }
    return complete;
}

// The tool's dump as a new run makes it once the reader is found: the chunked read through the
// read window with its progress lines, and the image put in place as FULL_DUMP.SFC.
bool dump_once()
{
    selected_half = kSelectedNone;
    return dump_cartridge() == 0;
}

// Writing the image alone, as the dump's last step does.
bool write_image()
{
    return save_whole_file(kImageFileName, image_buffer, kImageSize, true);
}

struct Figure {
    double median;
    double best;
};

// Seconds in, milliseconds out.
Figure figure_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median * 1e3, values.front() * 1e3};
}

void print_line(std::FILE* report, const char* what, Figure figure)
{
    std::fprintf(report, "%-30s %8.2f / %8.2f ms\n", what, figure.median, figure.best);
}

int run(const char* mount, const char* out_dir, int rounds)
{
    if (std::strlen(mount) >= sizeof drive_root) {
        std::fprintf(stderr, "mount point path too long\n");
        return 1;
    }
    std::strcpy(drive_root, mount);
    if (chdir(out_dir) != 0) {
        std::perror(out_dir);
        return 1;
    }
    // The dump's progress lines go to /dev/null; the figures to what standard output was.
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    const int null = open("/dev/null", O_WRONLY);
    if (!report || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        std::perror("redirecting the dump's progress");
        return 1;
    }
    close(null);

    constexpr int kMeasurements = 4;
    bool (*const measured[kMeasurements])(const char*) = {
        read_floor, read_floor_reopening, [](const char*) { return dump_once(); },
        [](const char*) { return write_image(); }};
    std::vector<double> times[kMeasurements];
    // Round 0 warms every path up and is not counted. The measurements take turns at going
    // first, so that whatever the machine does between rounds falls on each alike.
    for (int round = 0; round <= rounds; ++round) {
        for (int turn = 0; turn < kMeasurements; ++turn) {
            const int which = (round + turn) % kMeasurements;
            const double start = now_seconds();
            const bool done = measured[which](mount);
            const double seconds = now_seconds() - start;
            // An image's writeback would otherwise fall into the next measurement.
            sync();
            if (!done) {
                std::fprintf(stderr, "measurement %d through %s failed\n", which, mount);
                return 1;
            }
            if (round > 0)
                times[which].push_back(seconds);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The median is the typical figure; the best is the least disturbed by other work on the machine.
    const Figure floor = figure_of(times[0]), dump = figure_of(times[2]);
    std::fprintf(report, "%d rounds; milliseconds as median / best\n", rounds);
    print_line(report, "raw O_DIRECT read of 16 MiB", floor);
    print_line(report, "same, one open per read", figure_of(times[1]));
    print_line(report, "whole dump", dump);
    print_line(report, "  of it, writing the image", figure_of(times[3]));
    std::fprintf(report, "%-30s %8.3f / %8.3f  (target <= 1.10)\n", "ratio dump / raw read",
                 dump.median / floor.median, dump.best / floor.best);
    std::fprintf(report, "%-30s %8.1f MiB  (target <= 22)\n", "peak memory (max RSS)",
                 double(usage.ru_maxrss) / 1024);
    std::fclose(report);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "run") == 0 && std::atoi(argv[4]) > 0)
        return run(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s run MOUNT OUTDIR ROUNDS\n", argv[0]);
    return 2;
}
