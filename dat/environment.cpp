// This process's environment for the default DAT places; the host linked in tells whether the
// Windows rules apply, so the places themselves stay portable.
#include "dat.h"
#include "platform.h"

#include <cstdlib>

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

DatEnvironment dat_environment(const std::string& program_path)
{
    const bool windows = host_path_separator == '\\';
    const size_t folder_end = program_path.find_last_of(windows ? "/\\" : "/");
    return {windows, variable("APPDATA"), variable("XDG_DATA_HOME"), variable("HOME"),
            folder_end == std::string::npos ? "." : program_path.substr(0, folder_end + 1)};
}
