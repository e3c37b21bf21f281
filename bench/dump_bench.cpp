// Times the whole dump through a mounted sfc-reader against the floor: the same 16 MiB read raw
// with O_DIRECT in 64 KiB reads from the same mount. Run by bench/run.sh; its other two uses
// serve bench/direct_bench.sh.
//
//   dump_bench run MOUNT OUTDIR N    N timed rounds; the dump's image goes to OUTDIR
//   dump_bench once MOUNT            one dump into FULL_DUMP.SFC here, as tavo makes it
//   dump_bench replay MOUNT LOG      the commands and DUMP.ROM reads of an sfc-reader log, done
//                                    raw; prints the seconds they took
#include "cart.h"
#include "dump.h"
#include "output.h"
#include "virtual_host.h"
#include "volume.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Aligned as O_DIRECT wants it on any drive (512- and 4096-byte sectors alike).
alignas(4096) uint8_t floor_buffer[kChunkSize];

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

// The reader mounted at mount is the one the dump reads.
bool use_mount(const char* mount)
{
    if (std::strlen(mount) >= sizeof drive_root) {
        std::fprintf(stderr, "mount point path too long\n");
        return false;
    }
    std::strcpy(drive_root, mount);
    return true;
}

int run(const char* mount, const char* out_dir, int rounds)
{
    if (!use_mount(mount))
        return 1;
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

// One dump as tavo makes it once the reader is found, its progress lines on standard output.
int dump_here(const char* mount)
{
    return use_mount(mount) && dump_once() ? 0 : 1;
}

// A step of a logged run: a command sector (or batch) written, or a read of DUMP.ROM.
struct Step {
    bool is_command;
    std::vector<uint8_t> command;
    off_t offset;
    uint32_t length;
};

// The steps of an sfc-reader log: "write CMD.CMD 0x0 LENGTH HEX" and "read DUMP.ROM 0xOFFSET
// LENGTH"; everything else (discovery's reads, flushes the command writes imply) is left out.
bool load_steps(const char* log_path, std::vector<Step>* steps)
{
    std::FILE* log = std::fopen(log_path, "r");
    if (!log)
        return false;
    static char line[4 * 65536];
    bool fits = true;
    while (fits && std::fgets(line, sizeof line, log)) {
        char hex[sizeof line];
        uint64_t offset = 0;
        uint32_t length = 0;
        if (std::sscanf(line, "read DUMP.ROM 0x%" SCNx64 " %" SCNu32, &offset, &length) == 2) {
            fits = length <= kChunkSize;
            steps->push_back({false, {}, off_t(offset), length});
        } else if (std::sscanf(line, "write CMD.CMD 0x0 %" SCNu32 " %s", &length, hex) == 2) {
            Step step{true, std::vector<uint8_t>(length), 0, length};
            for (uint32_t i = 0; i < length; ++i)
                fits = fits && std::sscanf(hex + 2 * i, "%2hhx", &step.command[i]) == 1;
            steps->push_back(std::move(step));
        }
    }
    std::fclose(log);
    return fits;
}

// A command as the reader must get it: the file emptied, the sector written, flushed to it.
bool send_command(const std::string& path, const std::vector<uint8_t>& command)
{
    const int fd = open(path.c_str(), O_WRONLY);
    const bool sent = fd >= 0 && ftruncate(fd, 0) == 0 &&
                      write(fd, command.data(), command.size()) == ssize_t(command.size()) &&
                      fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return sent;
}

// The floor of a logged run: its commands and its reads, each read unbuffered through one
// descriptor, nothing kept or judged.
int replay(const char* mount, const char* log_path)
{
    std::vector<Step> steps;
    if (!load_steps(log_path, &steps)) {
        std::fprintf(stderr, "cannot read the steps of %s\n", log_path);
        return 1;
    }
    const std::string command_path = std::string(mount) + "/CMD.CMD";
    const std::string data_path = std::string(mount) + "/DUMP.ROM";
    const double start = now_seconds();
    const int fd = open(data_path.c_str(), O_RDONLY | O_DIRECT);
    bool complete = fd >= 0;
    for (const Step& step : steps) {
        if (step.is_command)
            complete = complete && send_command(command_path, step.command);
        else
            complete = complete && pread(fd, floor_buffer, step.length, step.offset) == ssize_t(step.length);
    }
    if (fd >= 0)
        close(fd);
    const double seconds = now_seconds() - start;
    if (!complete) {
        std::fprintf(stderr, "the replay through %s failed\n", mount);
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "run") == 0 && std::atoi(argv[4]) > 0)
        return run(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "once") == 0)
        return dump_here(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "replay") == 0)
        return replay(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s run MOUNT OUTDIR ROUNDS | once MOUNT | replay MOUNT LOG\n", argv[0]);
    return 2;
}
