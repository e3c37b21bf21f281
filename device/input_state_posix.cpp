// What stands at a path given to be read, as stat tells it on a POSIX system: one answer for the
// POSIX host and for the virtual host's real files.
#include "platform.h"

#include <sys/stat.h>

#include <cerrno>

InputState stat_input_state(const char* path, uint64_t* size)
{
    struct stat info {};
    if (stat(path, &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? InputState::Missing : InputState::CannotLook;
    if (S_ISDIR(info.st_mode))
        return InputState::Directory;
    if (!S_ISREG(info.st_mode))
        return InputState::NotAFile;
    *size = uint64_t(info.st_size);
    return InputState::File;
}
