// emu_run: a test-only libretro frontend. It runs a demo cartridge's ROM headless in a real SFC
// emulator core and judges the program's own verdict: the signature and the sum it leaves in work
// RAM against the sum of the original ROM, and the size and pattern of its battery RAM.
#include <libretro.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSkip = 77;                  // CTest's SKIP_RETURN_CODE
constexpr size_t kResult = 0x100;          // where the program leaves "TAVO" and its sum

// Entry points of the core, resolved by name from the loaded library; main calls them in the order
// libretro expects: environment, init, the other callbacks, load_game, run for each frame, then
// unload_game and deinit.
struct Core {
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample)(retro_audio_sample_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    void (*get_system_info)(retro_system_info*);
    void (*get_system_av_info)(retro_system_av_info*);
    bool (*load_game)(const retro_game_info*);
    void (*unload_game)();
    void (*run)();
    void* (*get_memory_data)(unsigned);
    size_t (*get_memory_size)(unsigned);
};

// Stores the looked-up address even when it is null, and names the missing symbol on standard
// error so the caller only has to report failure.
template <typename Function>
bool find_symbol(void* library, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (!*function)
        std::fprintf(stderr, "emu_run: the core has no %s\n", name);
    return *function != nullptr;
}

bool bind_core(void* library, Core* core)
{
    // The && chain stops at the first missing symbol, so at most one is reported and the later
    // fields stay null.
    return find_symbol(library, "retro_set_environment", &core->set_environment) &&
           find_symbol(library, "retro_set_video_refresh", &core->set_video_refresh) &&
           find_symbol(library, "retro_set_audio_sample", &core->set_audio_sample) &&
           find_symbol(library, "retro_set_audio_sample_batch", &core->set_audio_sample_batch) &&
           find_symbol(library, "retro_set_input_poll", &core->set_input_poll) &&
           find_symbol(library, "retro_set_input_state", &core->set_input_state) &&
           find_symbol(library, "retro_init", &core->init) &&
           find_symbol(library, "retro_deinit", &core->deinit) &&
           find_symbol(library, "retro_get_system_info", &core->get_system_info) &&
           find_symbol(library, "retro_get_system_av_info", &core->get_system_av_info) &&
           find_symbol(library, "retro_load_game", &core->load_game) &&
           find_symbol(library, "retro_unload_game", &core->unload_game) &&
           find_symbol(library, "retro_run", &core->run) &&
           find_symbol(library, "retro_get_memory_data", &core->get_memory_data) &&
           find_symbol(library, "retro_get_memory_size", &core->get_memory_size);
}

void log_message(retro_log_level level, const char* format, ...)
{
    // Debug and info messages are dropped; warnings and errors go to standard error after a core:
    // prefix, with no newline added.
    if (level < RETRO_LOG_WARN)
        return;
    std::va_list args;
    va_start(args, format);
    std::fputs("core: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Headless: no picture, no sound, no buttons pressed, no options, no directories.
bool environment(unsigned command, void* data)
{
    // Any command not handled here returns false, which tells the core the frontend does not
    // support it.
    switch (command) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        // Any pixel format is accepted, since no frame is ever shown.
        return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool*>(data) = true;
        return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = log_message;
        return true;
    default:
        return false;
    }
}

void video_refresh(const void*, unsigned, unsigned, size_t) {}
void audio_sample(int16_t, int16_t) {}
// Returns frames, so the whole batch counts as played.
size_t audio_sample_batch(const int16_t*, size_t frames) { return frames; }
void input_poll() {}
int16_t input_state(unsigned, unsigned, unsigned, unsigned) { return 0; }

bool read_file(const char* path, std::vector<uint8_t>* bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "emu_run: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // The vector is replaced, not appended to; an empty file reads as success with no bytes, and
    // only a read error, never the end of file, makes this fail.
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        std::fprintf(stderr, "emu_run: cannot read %s\n", path);
    return ok;
}

// The demo program's sum, as its 65816 code computes it: 256-byte pages in file order; in each,
// the 16-bit little-endian words added with the carry of each addition flowing into the next and
// the last carry folded in (sum1), then sum1 added into sum2, so the order of pages counts.
uint32_t demo_sum(const std::vector<uint8_t>& rom)
{
    uint32_t sum1 = 0, sum2 = 0;
    // Only whole pages count: a tail shorter than 256 bytes is left out of both sums.
    for (size_t page = 0; page + 256 <= rom.size(); page += 256) {
        uint32_t carry = 0;
        for (size_t at = page; at < page + 256; at += 2) {
            // Traced through a page whose first words are 0xFFFF and 0x0002 and the rest zero:
            // sum1 becomes 0xFFFF, then 0x10001 leaves 1 with carry 1, the next zero word adds
            // that carry to give 2; the page ends with sum1 2, sum2 2, result 0x00020002.
            const uint32_t total = sum1 + (rom[at] | uint32_t(rom[at + 1]) << 8) + carry;
            sum1 = total & 0xFFFF;
            carry = total >> 16;
        }
        sum1 = (sum1 + carry) & 0xFFFF;
        sum2 = (sum2 + sum1) & 0xFFFF;
    }
    return sum2 << 16 | sum1;
}

// The pattern the program writes: byte i of the RAM is (i & 0xFF) ^ (i >> 8 & 0xFF) ^ 0xA5.
size_t first_pattern_mismatch(const uint8_t* ram, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        // For example byte 0x0102 must be 0x02 ^ 0x01 ^ 0xA5 = 0xA6. Returns size when every byte
        // matches, including for size 0.
        if (ram[i] != uint8_t((i & 0xFF) ^ ((i >> 8) & 0xFF) ^ 0xA5))
            return i;
    }
    return size;
}

bool signature_present(const Core& core)
{
    const auto* wram = static_cast<const uint8_t*>(core.get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    // The four-byte signature at kResult is followed by the four-byte sum, so work RAM must reach
    // kResult + 8 = 0x108 bytes; a null pointer counts as absent.
    return wram && core.get_memory_size(RETRO_MEMORY_SYSTEM_RAM) >= kResult + 8 &&
           std::memcmp(wram + kResult, "TAVO", 4) == 0;
}

struct Options {
    const char* core_path = nullptr;
    const char* rom_path = nullptr;
    const char* expected_rom_path = nullptr;
    // A negative value leaves the battery RAM's size unchecked; its pattern is checked all the
    // same.
    long expected_ram_size = -1;
    // Seconds of emulated time, not wall-clock time.
    long seconds = 30;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: emu_run --core CORE.so [--expect-sum-of FILE] [--expect-sram-size N]\n"
                 "               [--seconds N] ROM\n"
                 "Runs ROM (a tavo demo cartridge) in the libretro core for whole seconds of\n"
                 "emulated time until its program has finished (at most N, 30 by default), then\n"
                 "checks the sum it found against that of FILE (default: ROM itself) and its\n"
                 "battery RAM's size (N bytes) and pattern. Exit status 0: all right; 1: not;\n"
                 "2: usage; 77: the core is missing.\n");
    return 2;
}

bool parse_number(const char* text, long* value)
{
    char* end = nullptr;
    *value = std::strtol(text, &end, 0);
    // Base 0 accepts decimal, 0x hexadecimal or leading-zero octal; empty text, trailing
    // characters and negative values are refused.
    return end != text && *end == '\0' && *value >= 0;
}

bool parse_options(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option whose value would lie past the last argument skips its branch and, since it
        // begins with -, falls through to the usage failure.
        const bool has_value = i + 1 < argc;
        if (option == "--core" && has_value) {
            options->core_path = argv[++i];
        } else if (option == "--expect-sum-of" && has_value) {
            options->expected_rom_path = argv[++i];
        } else if (option == "--expect-sram-size" && has_value) {
            if (!parse_number(argv[++i], &options->expected_ram_size))
                return false;
        } else if (option == "--seconds" && has_value) {
            // Zero seconds is refused, as it would run no frames.
            if (!parse_number(argv[++i], &options->seconds) || options->seconds == 0)
                return false;
        } else if (option[0] != '-' && !options->rom_path) {
            // Only the first word not starting with - becomes the ROM; a second one makes parsing
            // fail.
            options->rom_path = argv[i];
        } else {
            return false;
        }
    }
    return options->core_path && options->rom_path;
}

// Runs the loaded game until its signature appears or the time is up; returns the frames run.
long run_until_signature(const Core& core, long seconds)
{
    retro_system_av_info av{};
    core.get_system_av_info(&av);
    // The core's frame rate rounded to nearest, 60.0988 to 60 or 50.007 to 50; a rate of 1 or
    // less, as when the core leaves it unset, falls back to 60.
    const long frames_per_second = av.timing.fps > 1 ? long(av.timing.fps + 0.5) : 60;
    long frames = 0;
    // The signature is checked only between whole seconds, so frames is always a multiple of the
    // rate and at most seconds times it.
    for (long second = 0; second < seconds && !signature_present(core); ++second) {
        for (long frame = 0; frame < frames_per_second; ++frame)
            core.run();
        frames += frames_per_second;
    }
    return frames;
}

// Judges what the program left behind; prints each finding. True when all is right.
bool judge(const Core& core, const Options& options, uint32_t expected_sum)
{
    bool right = true;
    const auto* wram = static_cast<const uint8_t*>(core.get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    if (!signature_present(core)) {
        std::printf("FAIL: no signature in work RAM: the program did not finish\n");
        return false;
    }
    // The four bytes after the signature, read little-endian, compared with the sum computed from
    // the ROM on this side.
    const uint32_t sum = uint32_t(wram[kResult + 4]) | uint32_t(wram[kResult + 5]) << 8 |
                         uint32_t(wram[kResult + 6]) << 16 | uint32_t(wram[kResult + 7]) << 24;
    std::printf("program's sum 0x%08x, expected 0x%08x\n", sum, expected_sum);
    right = right && sum == expected_sum;

    const size_t ram_size = core.get_memory_size(RETRO_MEMORY_SAVE_RAM);
    const auto* ram = static_cast<const uint8_t*>(core.get_memory_data(RETRO_MEMORY_SAVE_RAM));
    std::printf("battery RAM %zu bytes", ram_size);
    if (options.expected_ram_size >= 0)
        std::printf(", expected %ld", options.expected_ram_size);
    std::printf("\n");
    // A size mismatch marks the run wrong but carries on, so the pattern finding is still printed.
    if (options.expected_ram_size >= 0 && ram_size != size_t(options.expected_ram_size))
        right = false;
    // Without battery RAM the pattern cannot be checked, so this fails outright.
    if (!ram || ram_size == 0) {
        std::printf("FAIL: the core shows no battery RAM\n");
        return false;
    }
    const size_t mismatch = first_pattern_mismatch(ram, ram_size);
    if (mismatch != ram_size) {
        std::printf("FAIL: battery RAM byte 0x%zx is 0x%02x, not the program's pattern\n",
                    mismatch, ram[mismatch]);
        right = false;
    }
    return right;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, &options))
        return usage();
    std::vector<uint8_t> rom, expected_rom;
    if (!read_file(options.rom_path, &rom))
        return 1;
    if (options.expected_rom_path && !read_file(options.expected_rom_path, &expected_rom))
        return 1;
    // The expected sum comes from the --expect-sum-of file when given, otherwise from the ROM
    // being run.
    const uint32_t expected_sum = demo_sum(options.expected_rom_path ? expected_rom : rom);

    // A core that cannot be loaded ends the run as skipped, not failed.
    void* library = dlopen(options.core_path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("SKIP: cannot load the libretro core %s: %s\n", options.core_path, dlerror());
        return kSkip;
    }
    Core core{};
    if (!bind_core(library, &core))
        return 1;
    // The environment callback is set before init, so the core can ask for the log interface and
    // the rest during setup.
    core.set_environment(environment);
    core.init();
    core.set_video_refresh(video_refresh);
    core.set_audio_sample(audio_sample);
    core.set_audio_sample_batch(audio_sample_batch);
    core.set_input_poll(input_poll);
    core.set_input_state(input_state);

    retro_game_info game{};
    game.path = options.rom_path;
    game.data = rom.data();
    game.size = rom.size();
    if (!core.load_game(&game)) {
        std::printf("FAIL: the core did not load %s\n", options.rom_path);
        // A failed load still deinitialises the core before exiting.
        core.deinit();
        return 1;
    }
    const long frames = run_until_signature(core, options.seconds);
    std::printf("%s: ran %ld frames\n", options.rom_path, frames);
    // Judged while the game is still loaded, since the work and battery RAM read through the core
    // belong to it.
    const bool right = judge(core, options, expected_sum);
    core.unload_game();
    core.deinit();
    std::printf("%s\n", right ? "PASS" : "FAIL");
    return right ? 0 : 1;
}
