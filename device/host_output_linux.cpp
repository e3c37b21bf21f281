// The Linux half of the files our programs write: the calls host_output_posix.cpp needs that
// POSIX does not give, or gives in a weaker form.
#include "host_output_posix.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>   // renameat2
#include <ctime>

bool flush_to_disk(int fd)
{
    return fsync(fd) == 0;
}

// Filesystems without an atomic no-replace rename get a hard link, which fails the same way, and
// the temporary name is then removed.
bool rename_without_replacing(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (link(from, to) != 0)
        return false;
    unlink(from);
    return true;
}

uint32_t random_name_part(int attempt)
{
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random)
        random = uint32_t(getpid()) * 2654435761u + uint32_t(attempt);
    return random;
}

bool reserve_space(int fd, int64_t length)
{
    // posix_fallocate returns the error rather than setting errno.
    errno = posix_fallocate(fd, 0, off_t(length));
    return errno == 0;
}

void drop_pending_signals(const sigset_t& signals)
{
    const timespec no_wait{0, 0};
    while (sigtimedwait(&signals, nullptr, &no_wait) > 0) {
    }
}
