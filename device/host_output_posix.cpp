// The POSIX half of the files our programs write, shared by every POSIX system: each created
// exclusively under a unique name beside its place, put there once on disk, and removed by a run
// that is interrupted first. What POSIX leaves to each system is in its own half
// (host_output_linux.cpp), behind host_output_posix.h.
#include "platform.h"
#include "host_output_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

char last_error[256] = "no error";
int last_errno = 0;

void remember_error()
{
    last_errno = errno;
    std::snprintf(last_error, sizeof last_error, "%s", std::strerror(errno));
}

bool write_all(int fd, const uint8_t* buffer, int32_t length)
{
    int32_t total = 0;
    while (total < length) {
        const ssize_t put = write(fd, buffer + total, size_t(length - total));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        total += int32_t(put);
    }
    return true;
}

// The directory part of a path, "." for a bare name.
std::string directory_of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    return slash == path ? "/" : std::string(path, size_t(slash - path));
}

// Makes a rename in the directory survive a power cut.
void sync_directory(const char* path)
{
    const int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    flush_to_disk(fd);
    close(fd);
}

// A device node, FIFO or socket: what stands at an output path and is never replaced.
bool is_special(mode_t mode)
{
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// The signals that end a run unless it handles them: an interrupt (Ctrl+C, Ctrl+\), termination,
// a closed terminal, and a write to a closed output (standard output into a pipe whose reader
// has gone).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void remove_pending_and_die(int signal_number)
{
    remove_pending_outputs();
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void remove_pending_on(int signal_number)
{
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    // A signal the run was started to ignore (a background job's Ctrl+C) stays ignored.
    if (current.sa_handler == SIG_IGN)
        return;
    struct sigaction handler {};
    handler.sa_handler = remove_pending_and_die;
    sigemptyset(&handler.sa_mask);
    sigaction(signal_number, &handler, nullptr);
}

// The interrupts a hold keeps back: every ending signal but SIGPIPE, which a hold ignores
// instead, since a closed output is no request to stop.
sigset_t interrupt_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : kEndingSignals)
        if (signal_number != SIGPIPE)
            sigaddset(&signals, signal_number);
    return signals;
}

sigset_t mask_before_hold;

// Whether a signal pending while held would have acted: one the run ignores counts for nothing.
bool acting_signal_pending()
{
    sigset_t pending_signals;
    sigpending(&pending_signals);
    for (int signal_number : kEndingSignals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (sigismember(&pending_signals, signal_number) && current.sa_handler != SIG_IGN)
            return true;
    }
    return false;
}

// What makes a temporary file's name unique; the tests choose it, to plant a file there first.
uint32_t (*name_source)(int attempt) = random_name_part;

} // namespace

void host_output_set_name_source(uint32_t (*source)(int attempt))
{
    name_source = source ? source : random_name_part;
}

HostFile host_create_temporary(const char* path, char* temporary)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!name_beside(temporary, path, name_source(attempt), "part")) {
            errno = ENAMETOOLONG;
            break;
        }
        // The mode leaves the user's umask to decide who may read the new file.
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    remember_error();
    temporary[0] = '\0';
    return kNoFile;
}

bool host_reserve_file(HostFile file, int64_t length)
{
    if (reserve_space(int(file), length))
        return true;
    remember_error();
    return false;
}

bool host_write_file(HostFile file, const uint8_t* buffer, int32_t length)
{
    if (write_all(int(file), buffer, length))
        return true;
    if (errno == 0)
        errno = ENOSPC;
    remember_error();
    return false;
}

bool host_close_file(HostFile file)
{
    bool closed = flush_to_disk(int(file));
    if (!closed)
        remember_error();
    if (close(int(file)) != 0 && closed) {
        remember_error();
        closed = false;
    }
    return closed;
}

bool host_place_file(const char* from, const char* path, bool replace)
{
    // Looked at again just before the rename: what came since the first look is refused too,
    // leaving only the moment between this look and the rename.
    if (!host_can_replace(path))
        return false;
    if (!(replace ? rename(from, path) == 0 : rename_without_replacing(from, path))) {
        remember_error();
        return false;
    }
    sync_directory(path);
    return true;
}

bool host_set_aside(const char* path, char* aside)
{
    aside[0] = '\0';
    if (!host_can_replace(path))
        return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!name_beside(aside, path, name_source(attempt), "old")) {
            errno = ENAMETOOLONG;
            break;
        }
        if (rename_without_replacing(path, aside)) {
            sync_directory(path);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    remember_error();
    aside[0] = '\0';
    return false;
}

bool host_stdout_is_file(const char* path)
{
    struct stat output {};
    struct stat file {};
    return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && stat(path, &file) == 0 &&
           output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

PathState host_path_state(const char* path)
{
    struct stat info {};
    if (lstat(path, &info) == 0)
        return is_special(info.st_mode) ? PathState::Special : PathState::Taken;
    if (errno == ENOENT)
        return PathState::Free;
    remember_error();
    return PathState::CannotLook;
}

InputState host_input_state(const char* path, uint64_t* size)
{
    const InputState state = stat_input_state(path, size);
    if (state == InputState::CannotLook)
        remember_error();
    return state;
}

bool host_can_replace(const char* path)
{
    struct stat info {};
    if (lstat(path, &info) != 0 || !(S_ISDIR(info.st_mode) || is_special(info.st_mode)))
        return true;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        remember_error();
    } else {
        last_errno = 0;
        std::snprintf(last_error, sizeof last_error, "%s", kNotAFile);
    }
    return false;
}

void host_discard_file(HostFile file, const char* temporary)
{
    if (file != kNoFile)
        close(int(file));
    if (temporary[0] != '\0')
        unlink(temporary);
}

void host_remove_file(const char* path)
{
    unlink(path);
}

bool host_catch_interrupts()
{
    for (int signal_number : kEndingSignals)
        remove_pending_on(signal_number);
    return true;
}

void host_hold_interrupts()
{
    const sigset_t signals = interrupt_signals();
    sigprocmask(SIG_BLOCK, &signals, &mask_before_hold);
    // Ignored for the rest of the run, not only the hold: a message about the finished restore
    // written into a closed pipe must not turn its status into a death by signal, which would
    // look like a run stopped before the hold.
    ::signal(SIGPIPE, SIG_IGN);
}

bool host_interrupt_came()
{
    return acting_signal_pending();
}

bool host_release_interrupts()
{
    const bool came = acting_signal_pending();
    // Takes the pending signals off, so that unblocking them acts on none.
    drop_pending_signals(interrupt_signals());
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
    return came;
}

const char* host_last_error()
{
    return last_error;
}

bool host_last_error_is_full()
{
    return last_errno == ENOSPC || last_errno == EDQUOT;
}
