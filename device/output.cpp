// The portable half of the files our programs write: each put in place only once its new
// contents are complete, and removed again when anything on the way fails.
#include "output.h"

#include "host_output.h"

#include <cstdio>

bool output_open(OutputFile& file, const char* path)
{
    file.path[0] = '\0';
    // The host says why a path is too long; the temporary name beside it is the longer one, so
    // once that fits the path fits too.
    file.handle = host_create_temporary(path, file.temporary);
    if (file.handle == kNoFile)
        return false;
    std::snprintf(file.path, sizeof file.path, "%s", path);
    host_remove_on_interrupt(file.temporary);
    return true;
}

bool output_reserve(OutputFile& file, int64_t length)
{
    if (host_can_replace(file.path) && host_reserve_file(file.handle, length))
        return true;
    output_abandon(file);
    return false;
}

bool output_write(OutputFile& file, const uint8_t* buffer, int32_t length)
{
    if (host_write_file(file.handle, buffer, length))
        return true;
    output_abandon(file);
    return false;
}

bool output_commit(OutputFile& file, bool replace)
{
    // The commit closes the file whether or not it can then be put in place.
    const bool placed = host_commit_file(file.handle, file.temporary, file.path, replace);
    file.handle = kNoFile;
    if (!placed) {
        output_abandon(file);
        return false;
    }
    host_keep_on_interrupt(file.temporary);
    file.temporary[0] = '\0';
    return true;
}

bool output_finish(OutputFile& file, const uint8_t* buffer, int32_t length, bool replace)
{
    return output_write(file, buffer, length) && output_commit(file, replace);
}

void output_abandon(OutputFile& file)
{
    host_discard_file(file.handle, file.temporary);
    host_keep_on_interrupt(file.temporary);
    file.handle = kNoFile;
    file.temporary[0] = '\0';
}

void output_withdraw(OutputFile& file)
{
    host_discard_file(kNoFile, file.path);
}

bool save_whole_file(const char* path, const uint8_t* buffer, int32_t length, bool replace)
{
    OutputFile file;
    return output_open(file, path) && output_finish(file, buffer, length, replace);
}
