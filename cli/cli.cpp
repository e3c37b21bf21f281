// The helper programs' command-line mistakes, worded one way for all of them.
#include "cli.h"

#include "status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void options_begin()
{
    optind = 0;   // glibc and mingw-w64 both take 0 as "start afresh"
    opterr = 0;
}

std::string refused_option(int code, char** argv)
{
    // The element getopt_long was looking at; an unknown short option inside a cluster is named
    // alone.
    std::string option = argv[optind - 1];
    if (optopt > 0 && optopt < 0x100 && option.size() > 2 && option[1] != '-')
        option = std::string("-") + char(optopt);
    const size_t equals = option.find('=');
    if (option.starts_with("--") && equals != std::string::npos) {
        option.resize(equals);
        // A known option given a value it does not take (glibc calls that '?', BSD's ':').
        if (optopt != 0)
            return "option " + option + " takes no value";
    }
    return code == ':' ? "option " + option + " needs a value" : "unknown option " + option;
}

int option_mistake(const char* program, int code, char** argv)
{
    return usage_mistake(program, refused_option(code, argv).c_str());
}

int usage_mistake(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, what, program);
    return status_code(ExitStatus::Usage);
}

bool parse_whole_number(const char* text, uint64_t max, uint64_t* value)
{
    if (*text == '\0')
        return false;
    uint64_t number = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        const auto digit = uint64_t(*text - '0');
        if (digit > max || number > (max - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

bool parse_decimal_number(const char* text, double* value)
{
    const char* at = text;
    while (*at >= '0' && *at <= '9')
        ++at;
    const bool whole_digits = at != text;
    if (*at == '.') {
        const char* fraction = ++at;
        while (*at >= '0' && *at <= '9')
            ++at;
        if (at == fraction)
            return false;
    } else if (!whole_digits) {
        return false;
    }
    if (*at != '\0')
        return false;
    // Digits and a point alone by now, read as the C locale reads them, which the programs keep.
    *value = std::strtod(text, nullptr);
    return true;
}

int print_version(const char* program)
{
    std::printf("%s " TAVO_VERSION "\n", program);
    return status_code(ExitStatus::Done);
}

int answer_common_option(int code, const char* program, void (*print_help)())
{
    if (code == kOptionVersion)
        return print_version(program);
    if (code != kOptionHelp)
        return -1;
    print_help();
    return status_code(ExitStatus::Done);
}

std::string choice_list(const std::vector<const char*>& names)
{
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}
