// Times the whole dump through a mounted sfc-reader against the floor: the same 16 MiB read raw
// with O_DIRECT in 64 KiB reads from the same mount. Run by bench/run.sh.
//
//   dump_bench image FILE            writes the demo cartridge for the reader to serve
//   dump_bench run MOUNT OUTDIR N    N timed rounds; the dump's image goes to OUTDIR
#include "cart.h"
#include "dump.h"
#include "host.h"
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

alignas(kUnbufferedAlign) uint8_t floor_buffer[kChunkSize];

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

// What run_dump does once the reader is found: the chunked read through the read window, each
// chunk copied into the image, and the image put in place as FULL_DUMP.SFC (the output of the
// progress lines is left out: it is a few kilobytes to a terminal). Returns the seconds taken by
// the reads alone through read_seconds.
bool dump_once(double* read_seconds)
{
    const double start = now_seconds();
    selected_half = kSelectedNone;
    for (CartAddress address = 0; address < kImageSize; address += kChunkSize) {
        if (cart_read(address, kChunkSize) != kChunkSize)
            return false;
        std::memcpy(image_buffer + address, read_buffer, kChunkSize);
    }
    *read_seconds = now_seconds() - start;
    return replace_whole_file(kImageFileName, image_buffer, kImageSize);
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

void print_line(const char* what, Figure figure)
{
    std::printf("%-30s %8.2f / %8.2f ms\n", what, figure.median, figure.best);
}

int make_image(const char* path)
{
    const std::vector<uint8_t> image = demo_cartridge();
    std::FILE* file = std::fopen(path, "wb");
    const bool written = file && std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (!file || std::fclose(file) != 0 || !written) {
        std::perror(path);
        return 1;
    }
    return 0;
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
    std::vector<double> floor_times, reopening_times, dump_times, dump_read_times;
    // Round 0 warms every path up and is not counted. The three measurements take turns at going
    // first, so that whatever the machine does between rounds falls on each alike.
    for (int round = 0; round <= rounds; ++round) {
        double floor_seconds = 0, reopening_seconds = 0, dump_seconds = 0, read_seconds = 0;
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (round + turn) % 3;
            const double start = now_seconds();
            bool done = false;
            if (which == 0) {
                done = read_floor(mount);
                floor_seconds = now_seconds() - start;
            } else if (which == 1) {
                done = read_floor_reopening(mount);
                reopening_seconds = now_seconds() - start;
            } else {
                done = dump_once(&read_seconds);
                dump_seconds = now_seconds() - start;
                // The image's writeback would otherwise fall into the next measurement.
                sync();
            }
            if (!done) {
                std::fprintf(stderr, "%s through %s failed\n",
                             which == 2 ? "the dump" : "the raw read", mount);
                return 1;
            }
        }
        if (round > 0) {
            floor_times.push_back(floor_seconds);
            reopening_times.push_back(reopening_seconds);
            dump_times.push_back(dump_seconds);
            dump_read_times.push_back(read_seconds);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::vector<double> image_times;
    for (size_t i = 0; i < dump_times.size(); ++i)
        image_times.push_back(dump_times[i] - dump_read_times[i]);
    // The median is the typical figure; the best is the least disturbed by other work on the machine.
    const Figure floor = figure_of(floor_times), dump = figure_of(dump_times);
    const Figure reads = figure_of(dump_read_times);
    std::printf("%d rounds; milliseconds as median / best\n", rounds);
    print_line("raw O_DIRECT read of 16 MiB", floor);
    print_line("same, one open per read", figure_of(reopening_times));
    print_line("whole dump", dump);
    print_line("  reads and copies", reads);
    print_line("  the image file", figure_of(image_times));
    std::printf("%-30s %8.3f / %8.3f  (target <= 1.10)\n", "ratio dump / raw read",
                dump.median / floor.median, dump.best / floor.best);
    std::printf("%-30s %8.3f / %8.3f\n", "ratio reads / raw read", reads.median / floor.median,
                reads.best / floor.best);
    std::printf("%-30s %8.1f MiB  (target <= 22)\n", "peak memory (max RSS)",
                double(usage.ru_maxrss) / 1024);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "image") == 0)
        return make_image(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "run") == 0 && std::atoi(argv[4]) > 0)
        return run(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s image FILE | %s run MOUNT OUTDIR ROUNDS\n", argv[0], argv[0]);
    return 2;
}
