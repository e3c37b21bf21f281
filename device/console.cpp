// Console output: on a console every print shows at once and reaches it as one write, in UTF-8;
// redirected to a file or a pipe, every whole line is written out at once, so none is lost to a
// run that ends; and a console window of the program's own kept open until its report is read.
#include "volume.h"

#include "platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool flush_each_print = false;

// Why the first write to standard output that failed did (an errno value); 0 while none has.
// Kept as a number: this file is linked where no std::string is wanted of it.
int output_failure = 0;

void note_output_failure()
{
    if (output_failure == 0)
        output_failure = errno ? errno : EIO;
}

void wait_for_enter()
{
    std::fflush(stderr);   // the report's last words come before the prompt
    std::fputs("Press Enter to close", stdout);
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

} // namespace

bool console_prepare()
{
    flush_each_print = false;
    if (!host_stdout_is_console())
        return false;
    // A full buffer gathers the characters some runtimes hand the stream one at a time; the flush
    // after each print then writes them out together.
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    flush_each_print = true;
    return true;
}

int console_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    errno = 0;
    const int count = std::vprintf(format, arguments);
    va_end(arguments);
    if (count < 0 || ((flush_each_print || std::strchr(format, '\n')) && std::fflush(stdout) != 0))
        note_output_failure();
    return count;
}

int console_output_failure()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        note_output_failure();
    return output_failure;
}

int console_progress(const char* format, ...)
{
    if (!flush_each_print)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    const int count = std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    return count;
}

void console_progress_line(const std::string& line)
{
    // The line and the blanks that clear it stay within an 80-column console, lest it wrap.
    constexpr int kLineWidth = 79;
    console_printf("%-*.*s\r", kLineWidth, kLineWidth, line.c_str());
}

void console_hold_at_exit()
{
    if (host_console_is_own())
        std::atexit(wait_for_enter);
}

void console_show_utf8()
{
    host_console_utf8();
}
