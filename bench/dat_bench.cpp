// The DAT library's cost to a run: writes a Logiqx DAT of many made-up games around one real
// ROM, and times reading it and matching the ROM, with the memory that adds.
//   dat_bench generate GAMES DAT ROM   the DAT, ROM's own entry halfway through
//   dat_bench load ROUNDS ROM DAT...   hashes ROM, then reads the DATs and matches it, ROUNDS times
//   dat_bench touch MIB                 the time this machine takes to bring MIB MiB of new memory in
#include "dat.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint64_t next_random(uint64_t* state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string random_hex(uint64_t* state, size_t digits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    while (text.size() < digits)
        text += kDigits[next_random(state) & 15];
    return text;
}

std::vector<uint8_t> read_file(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A No-Intro-like entry: a name of some 40 characters, its description, every hash.
void write_game(std::FILE* out, const std::string& name, uint64_t size, const std::string& crc,
                const std::string& md5, const std::string& sha1, const std::string& sha256)
{
    std::fprintf(out,
                 "\t<game name=\"%s\">\n\t\t<description>%s</description>\n"
                 "\t\t<rom name=\"%s.sfc\" size=\"%llu\" crc=\"%s\" md5=\"%s\" sha1=\"%s\" sha256=\"%s\" "
                 "status=\"verified\"/>\n\t</game>\n",
                 name.c_str(), name.c_str(), name.c_str(), static_cast<unsigned long long>(size), crc.c_str(),
                 md5.c_str(), sha1.c_str(), sha256.c_str());
}

int generate(long games, const char* dat, const char* rom_path)
{
    const std::vector<uint8_t> rom = read_file(rom_path);
    const RomHashes hashes = hash_rom(rom.data(), uint32_t(rom.size()));
    std::FILE* out = std::fopen(dat, "wb");
    if (!out)
        return 1;
    std::fprintf(out, "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>Bench - Made-up Games</name>\n"
                      "\t\t<version>1</version>\n\t</header>\n");
    static const char* kWords[] = {"Super", "Mega", "Quest", "Star", "Racing", "Legend", "World", "Fighter",
                                   "Kart", "Soccer", "Dragon", "Castle", "Island", "Pinball", "Tennis", "Puzzle"};
    static const char* kRegions[] = {"(USA)", "(Japan)", "(Europe)", "(Germany)", "(USA) (Rev 1)", "(France)"};
    uint64_t state = 1;
    for (long game = 0; game < games; ++game) {
        if (game == games / 2) {
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", hashes.crc32);
            write_game(out, "The Bench Game (World)", rom.size(), crc, random_hex(&state, 32),
                       hex_text(hashes.sha1, sizeof hashes.sha1), hex_text(hashes.sha256, sizeof hashes.sha256));
            continue;
        }
        std::string name;
        for (int word = 0; word < 3; ++word)
            name += std::string(kWords[next_random(&state) % 16]) + " ";
        name += std::to_string(game) + " " + kRegions[next_random(&state) % 6];
        write_game(out, name, uint64_t(256 * 1024) << (next_random(&state) % 5), random_hex(&state, 8),
                   random_hex(&state, 32), random_hex(&state, 40), random_hex(&state, 64));
    }
    std::fprintf(out, "</datafile>\n");
    return std::fclose(out) == 0 ? 0 : 1;
}

// Processor time of this process so far, in milliseconds: on a busy machine the wall clock also
// counts the waits for a processor.
double cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long peak_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Reads the DATs ROUNDS times, whole or (for_the_rom) keeping only what can answer for the ROM,
// as sfc-rom reads them when it knows the ROM first.
int load(int rounds, bool for_the_rom, const char* rom_path, char** dats, int count)
{
    const std::vector<uint8_t> rom = read_file(rom_path);
    const RomHashes hashes = hash_rom(rom.data(), uint32_t(rom.size()));
    const long before = peak_kib();
    std::vector<double> load_ms, load_cpu_ms, match_us;
    std::string text;
    size_t entries = 0;
    for (int round = 0; round < rounds; ++round) {
        const double cpu_start = cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        DatDatabase database;
        if (for_the_rom)
            database.wanted = DatWanted{rom.size(), hashes.crc32};
        for (int at = 0; at < count; ++at) {
            std::string problem;
            if (!load_dat(dats[at], &database, &problem)) {
                std::fprintf(stderr, "%s: %s\n", dats[at], problem.c_str());
                return 1;
            }
        }
        const auto loaded = std::chrono::steady_clock::now();
        load_cpu_ms.push_back(cpu_ms() - cpu_start);
        const DatMatch match = match_dat(database, rom.size(), hashes);
        const auto matched = std::chrono::steady_clock::now();
        load_ms.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
        match_us.push_back(std::chrono::duration<double, std::micro>(matched - loaded).count());
        text = dat_match_text(database, match);
        entries = database.entries.size();
    }
    std::sort(load_ms.begin(), load_ms.end());
    std::sort(match_us.begin(), match_us.end());
    std::sort(load_cpu_ms.begin(), load_cpu_ms.end());
    std::printf("entries            %zu\n", entries);
    std::printf("match              %s\n", text.c_str());
    std::printf("load (median)      %.1f ms   (fastest %.1f, slowest %.1f; target <= 50)\n",
                load_ms[load_ms.size() / 2], load_ms.front(), load_ms.back());
    std::printf("load cpu (median)  %.1f ms   (processor time, user and system)\n",
                load_cpu_ms[load_cpu_ms.size() / 2]);
    std::printf("match (median)     %.1f us\n", match_us[match_us.size() / 2]);
    std::printf("peak memory added  %.1f MiB   (target <= 30)\n", double(peak_kib() - before) / 1024);
    return 0;
}

int touch(long mib)
{
    const size_t size = size_t(mib) << 20;
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> memory(size, 1);
    const auto end = std::chrono::steady_clock::now();
    std::printf("new memory         %ld MiB in %.1f ms on this machine now\n", mib,
                std::chrono::duration<double, std::milli>(end - start).count());
    return memory[size / 2] == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "generate")
        return generate(std::atol(argv[2]), argv[3], argv[4]);
    if (argc >= 5 && (std::string(argv[1]) == "load" || std::string(argv[1]) == "load-for-rom"))
        return load(std::max(1, std::atoi(argv[2])), std::string(argv[1]) == "load-for-rom", argv[3], argv + 4,
                    argc - 4);
    if (argc == 3 && std::string(argv[1]) == "touch")
        return touch(std::atol(argv[2]));
    std::fprintf(stderr, "usage: dat_bench generate GAMES DAT ROM | load[-for-rom] ROUNDS ROM DAT... | touch MIB\n");
    return 2;
}
