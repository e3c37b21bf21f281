// Console output: on a console every print shows at once and reaches it as one write; redirected
// to a file or a pipe, every whole line is written out at once, so none is lost to a run that ends.
#include "volume.h"

#include "platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool flush_each_print = false;

} // namespace

bool console_prepare()
{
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
    const int count = std::vprintf(format, arguments);
    va_end(arguments);
    if (flush_each_print || std::strchr(format, '\n'))
        std::fflush(stdout);
    return count;
}
