// The helper programs' one voice: each event both sfc-rom and sfc-save meet (no reader, the
// reader busy, an output that exists, a file that cannot be written or read) worded here once,
// and every problem told on standard error as "PROGRAM: what happened; what to do".
#include "volume.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

std::string no_reader_words(const char* drive)
{
    if (!drive)
        return "no cartridge reader was found; check that the reader is plugged in and its drive is "
               "labelled SFC, or name its drive with --drive";
    const std::string named = drive;
    if (!host_drive_exists(drive))
        return named + " does not exist; give --drive the reader's drive (where it is mounted, or its "
                       "letter, E:), or leave --drive out to look for the reader";
    return named + " is not a cartridge reader's drive (no T-DRIVER.DMP with the reader's "
                   "identification); check that the reader is plugged in and that " + named +
           " is its drive, or leave --drive out to look for the reader";
}

std::string reader_busy_words(const std::string& holder)
{
    return (holder.empty() ? std::string("another program") : holder) +
           " is using the reader; let it finish, or close it, and try again";
}

std::string reader_lock_words()
{
    return "could not lock the reader for this run; unplug it, plug it in again and try again";
}

std::string reader_lost_words(const char* what)
{
    return std::string("the reader stopped answering while ") + what +
           " was read; check that it is plugged in, reseat the cartridge and try again";
}

std::string output_exists_words(const std::string& path)
{
    return path + " exists; --force replaces it, or -o names another file";
}

std::string cannot_read_words(const std::string& path, const std::string& reason)
{
    return "cannot read " + path + ": " + reason + "; check that the file is there and readable";
}

std::string stdout_is_input_words(const std::string& what, const std::string& path)
{
    return "standard output goes into " + what + " " + path +
           ", which the report would be written into; send standard output elsewhere";
}

std::string report_lost_words(const std::string& reason)
{
    return "cannot write the report to standard output: " + reason +
           "; send it where it can be written (any files the run wrote are in place)";
}

bool on_reader_drive(const std::string& path)
{
    const size_t name = path.find_last_of("/\\");
    std::string folder = name == std::string::npos ? "." : path.substr(0, name + 1);
    // "E:" alone is the current folder of drive E:, not its root.
    if (folder.size() == 2 && folder[1] == ':')
        folder += '.';
    std::error_code error;
    return std::filesystem::equivalent(folder, drive_root + std::string(1, '/'), error);
}

void say_problem(const char* program, const std::string& words, const char* outcome)
{
    std::fflush(stdout);   // a progress line or report before it shows first
    if (outcome && *outcome)
        std::fprintf(stderr, "%s: %s (%s)\n", program, words.c_str(), outcome);
    else
        std::fprintf(stderr, "%s: %s\n", program, words.c_str());
    std::fflush(stderr);   // where a console's standard error is buffered to keep UTF-8 whole
}

namespace {

// The text format makes as printf makes it, whole: it may name long paths.
std::string text_of(const char* format, va_list arguments)
{
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string line(size_t(length > 0 ? length : 0), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, arguments);
    return line;
}

} // namespace

Voice console_voice(const char* program)
{
    return {
        .line = [](const std::string& line) { console_printf("%s\n", line.c_str()); },
        .problem = [program](const std::string& words, const char* outcome) { say_problem(program, words, outcome); },
        .progress = console_progress_line,
    };
}

void voice_line(const Voice& voice, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string line = text_of(format, arguments);
    va_end(arguments);
    voice.line(line);
}

void voice_problem(const Voice& voice, const char* outcome, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string words = text_of(format, arguments);
    va_end(arguments);
    voice.problem(words, outcome);
}
