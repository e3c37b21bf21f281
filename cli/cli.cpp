// The helper programs' command-line mistakes, worded one way for all of them.
#include "cli.h"

#include <cstdio>
#include <cstring>
#include <string>

void options_begin()
{
    optind = 0;   // glibc and mingw-w64 both take 0 as "start afresh"
    opterr = 0;
}

int option_mistake(const char* program, int code, char** argv)
{
    // The element getopt_long was looking at; an unknown short option inside a cluster is named
    // alone.
    std::string option = argv[optind - 1];
    if (optopt > 0 && optopt < 0x100 && option.size() > 2 && option[1] != '-')
        option = std::string("-") + char(optopt);
    if (const size_t equals = option.find('='); option.starts_with("--") && equals != std::string::npos)
        option.resize(equals);
    const std::string what = code == ':' ? "option " + option + " needs a value"
                                         : "unknown option " + option;
    return usage_mistake(program, what.c_str());
}

int usage_mistake(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, what, program);
    return status_code(ExitStatus::Usage);
}

int print_version(const char* program)
{
    std::printf("%s " TAVO_VERSION "\n", program);
    return status_code(ExitStatus::Done);
}
