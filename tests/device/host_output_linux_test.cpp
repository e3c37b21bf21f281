// The Linux host of the files our programs write: on real files of a disk filesystem and of
// tmpfs, with the flushes and renames recorded, signals sent and a disk that fills.
#include "platform.h"
#include "host_output_posix.h"
#include "output.h"

#include "linux_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The flushes and renames of the code under test, recorded while a test asks: the test program's
// own definitions stand in for the C library's, which they reach through the system calls.
struct FileCall {
    std::string what;   // "fsync" or "rename"
    std::string path;   // what was flushed, or the rename's from and to
};
static std::vector<FileCall>* recorded_calls = nullptr;

// A signal the process sends itself at the chosen rename (1-based, counted from when it is set):
// an interrupt that comes in the middle of putting files in place.
static int signal_at_rename = 0;
static int rename_signal = 0;

static std::string path_of_descriptor(int fd)
{
    char target[PATH_MAX] = {};
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : "?";
}

extern "C" int fsync(int fd)
{
    if (recorded_calls)
        recorded_calls->push_back({"fsync", path_of_descriptor(fd)});
    return int(syscall(SYS_fsync, fd));
}

extern "C" int renameat2(int from_directory, const char* from, int to_directory, const char* to,
                         unsigned int flags) noexcept
{
    if (recorded_calls)
        recorded_calls->push_back({"rename", std::string(from) + " -> " + to});
    const int result = int(syscall(SYS_renameat2, from_directory, from, to_directory, to, flags));
    if (signal_at_rename > 0 && --signal_at_rename == 0)
        raise(rename_signal);
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace {

// Waits for a child told to end, at most five seconds (one that ignores what it was sent is then
// killed, so that a fault fails the test rather than hanging it). Returns its wait status.
int wait_for_child(pid_t child)
{
    int status = 0;
    for (int wait = 0; wait < 500; ++wait) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}


// ---- files the programs write on the host ----

class output_file : public on_filesystem {
protected:
    std::vector<std::string> names()
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    const uint8_t* image() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }

    const std::string bytes = pattern(3 * 4096 + 17);
};

TEST_P(output_file, replaces_an_older_file_only_once_whole)
{
    const std::string path = directory + "/FULL_DUMP.SFC";
    write_bytes(path, "older image");
    OutputFile file;
    ASSERT_TRUE(output_open(file, path.c_str()));
    EXPECT_EQ(read_bytes(path), "older image");
    EXPECT_EQ(names().size(), 2u);   // the older image and the pending one
    ASSERT_TRUE(output_finish(file, image(), int32_t(bytes.size()), true));
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_EQ(names(), std::vector<std::string>{"FULL_DUMP.SFC"});
}

TEST_P(output_file, takes_its_access_rights_from_the_umask)
{
    const std::string path = directory + "/FULL_DUMP.SFC";
    const mode_t old_mask = umask(027);
    const bool saved = save_whole_file(path.c_str(), image(), int32_t(bytes.size()), true);
    umask(old_mask);
    ASSERT_TRUE(saved);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_uid, getuid());
}

// A planted temporary file of the old fixed name, as a link to another file or to nowhere, is
// neither written through nor put in place of the image.
TEST_P(output_file, is_not_hijacked_by_a_planted_link)
{
    const std::string path = directory + "/FULL_DUMP.SFC";
    const std::string victim = directory + "/victim";
    write_bytes(victim, "keep me");
    make_link(victim, path + ".part");
    make_link(directory + "/nowhere", directory + "/FULL_DUMP.SFC.tmp");
    ASSERT_TRUE(save_whole_file(path.c_str(), image(), int32_t(bytes.size()), true));
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_bytes(victim), "keep me");
    EXPECT_FALSE(fs::exists(directory + "/nowhere"));
}

TEST_P(output_file, without_replace_an_existing_file_stays)
{
    const std::string path = directory + "/game.sfc";
    write_bytes(path, "someone's game");
    EXPECT_FALSE(save_whole_file(path.c_str(), image(), int32_t(bytes.size()), false));
    EXPECT_STREQ(host_last_error(), std::strerror(EEXIST));
    EXPECT_EQ(read_bytes(path), "someone's game");
    EXPECT_EQ(names(), std::vector<std::string>{"game.sfc"});
    ASSERT_TRUE(save_whole_file((directory + "/new.sfc").c_str(), image(), int32_t(bytes.size()), false));
    EXPECT_EQ(read_bytes(directory + "/new.sfc"), bytes);
}

TEST_P(output_file, a_directory_that_cannot_take_it_says_why)
{
    OutputFile file;
    EXPECT_FALSE(output_open(file, (directory + "/absent/FULL_DUMP.SFC").c_str()));
    EXPECT_STREQ(host_last_error(), std::strerror(ENOENT));
    EXPECT_TRUE(names().empty());
}

// A file already at the name tried first (planted, or another run's) is neither opened nor
// replaced: the next name is taken.
TEST_P(output_file, skips_a_file_at_the_name_tried_first_and_leaves_it)
{
    const std::string path = directory + "/FULL_DUMP.SFC";
    host_output_set_name_source([](int attempt) { return uint32_t(0x7A000000 + attempt); });
    write_bytes(path + ".7a000000.part", "planted");
    OutputFile file;
    const bool opened = output_open(file, path.c_str());
    const std::string temporary = file.temporary;
    const bool saved = opened && output_finish(file, image(), int32_t(bytes.size()), true);
    host_output_set_name_source(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(temporary, path + ".7a000001.part");
    EXPECT_EQ(read_bytes(path + ".7a000000.part"), "planted");
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_EQ(names(), (std::vector<std::string>{"FULL_DUMP.SFC", "FULL_DUMP.SFC.7a000000.part"}));
}

// The file reaches the disk before its new name does, and the name is made durable after the
// rename: a power cut leaves the older file or the whole new one, never a named empty file.
TEST_P(output_file, is_flushed_then_renamed_then_its_directory_flushed)
{
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing" : "not replacing");
        const std::string path = directory + (replace ? "/FULL_DUMP.SFC" : "/game.srm");
        OutputFile file;
        ASSERT_TRUE(output_open(file, path.c_str()));
        const std::string temporary = file.temporary;
        std::vector<FileCall> calls;
        recorded_calls = &calls;
        const bool saved = output_finish(file, image(), int32_t(bytes.size()), replace);
        recorded_calls = nullptr;
        ASSERT_TRUE(saved);
        const std::string real_directory = fs::canonical(directory).string();
        const std::string name = fs::path(path).filename().string();
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"fsync", real_directory + "/" + fs::path(temporary).filename().string()},
            {"rename", temporary + " -> " + path},
            {"fsync", real_directory},
        };
        std::vector<std::pair<std::string, std::string>> seen;
        for (const FileCall& call : calls)
            seen.emplace_back(call.what, call.path);
        EXPECT_EQ(seen, expected);
    }
}

// Whether a finished file can go where a directory stands is known before anything is written.
TEST_P(output_file, a_directory_in_the_way_cannot_be_replaced)
{
    make_directories(directory + "/FULL_DUMP.SFC");
    EXPECT_FALSE(host_can_replace((directory + "/FULL_DUMP.SFC").c_str()));
    EXPECT_STREQ(host_last_error(), std::strerror(EISDIR));
    write_bytes(directory + "/older.sfc", "older image");
    EXPECT_TRUE(host_can_replace((directory + "/older.sfc").c_str()));
    EXPECT_TRUE(host_can_replace((directory + "/absent.sfc").c_str()));
    make_link(directory + "/FULL_DUMP.SFC", directory + "/link.sfc");
    EXPECT_TRUE(host_can_replace((directory + "/link.sfc").c_str()));   // a rename replaces the link
}

// Only files are replaced: a FIFO or a socket at an output path is never renamed over, even
// when replacing, and says why; it is looked at again just before the rename.
TEST_P(output_file, a_fifo_or_socket_is_never_replaced)
{
    const std::string fifo = directory + "/fifo.srm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = directory + "/socket.srm";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const std::string& path : {fifo, socket_path}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(host_path_state(path.c_str()), PathState::Special);
        EXPECT_FALSE(host_can_replace(path.c_str()));
        EXPECT_STREQ(host_last_error(), kNotAFile);
        EXPECT_FALSE(save_whole_file(path.c_str(), image(), int32_t(bytes.size()), true));
        EXPECT_STREQ(host_last_error(), kNotAFile);
        // A FIFO made after the output was opened is refused at the rename.
        OutputFile file;
        const std::string later = directory + "/later.srm";
        ASSERT_TRUE(output_open(file, later.c_str()));
        ASSERT_EQ(mkfifo(later.c_str(), 0600), 0);
        EXPECT_FALSE(output_finish(file, image(), int32_t(bytes.size()), true));
        struct stat info {};
        EXPECT_TRUE(lstat(later.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
        unlink(later.c_str());
    }
    close(listener);
    struct stat info {};
    EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(lstat(socket_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode));
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo.srm", "socket.srm"}));
}

// A set over older files moves each aside under a name of its own (never over a file already
// at the name tried first), and leaves nothing aside once the new set is in place.
TEST_P(output_file, a_set_moves_older_files_aside_under_unique_names)
{
    const std::string rom = directory + "/g.sfc";
    const std::string save = directory + "/g.srm";
    write_bytes(rom, "older rom");
    write_bytes(save, "older save");
    host_output_set_name_source([](int attempt) { return uint32_t(0x7A000000 + attempt); });
    write_bytes(rom + ".7a000000.old", "planted");
    const SetFile set[] = {{rom.c_str(), image(), int32_t(bytes.size())},
                           {save.c_str(), image(), 5}};
    const int failed = write_file_set(set, 2, true);
    host_output_set_name_source(nullptr);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(read_bytes(rom), bytes);
    EXPECT_EQ(read_bytes(save), bytes.substr(0, 5));
    EXPECT_EQ(read_bytes(rom + ".7a000000.old"), "planted");
    EXPECT_EQ(names(), (std::vector<std::string>{"g.sfc", "g.sfc.7a000000.old", "g.srm"}));
}

// A later file of a set that cannot go in place leaves every older file as it was and nothing
// of the new set behind.
TEST_P(output_file, a_set_with_a_later_file_in_the_way_leaves_the_older_files)
{
    const std::string rom = directory + "/g.sfc";
    const std::string save = directory + "/g.srm";
    const std::string picture = directory + "/pic.svg";
    write_bytes(rom, "older rom");
    write_bytes(save, "older save");
    make_directories(picture);
    const SetFile set[] = {{rom.c_str(), image(), int32_t(bytes.size())},
                           {save.c_str(), image(), 5},
                           {picture.c_str(), image(), 7}};
    EXPECT_EQ(write_file_set(set, 3, true), 2);
    EXPECT_STREQ(host_last_error(), std::strerror(EISDIR));
    EXPECT_EQ(read_bytes(rom), "older rom");
    EXPECT_EQ(read_bytes(save), "older save");
    EXPECT_EQ(names(), (std::vector<std::string>{"g.sfc", "g.srm", "pic.svg"}));
}

// An interrupt that comes while a set's files go in place waits for them all: the run goes on
// with the whole new set, never a part of it beside the older rest.
TEST_P(output_file, an_interrupt_during_a_set_swap_waits_for_it)
{
    const std::string rom = directory + "/g.sfc";
    const std::string save = directory + "/g.srm";
    // Two files over older ones take four renames: each older file aside, each new one in place.
    const std::pair<int, int> interrupts[] = {{1, SIGINT}, {2, SIGTERM}, {3, SIGHUP}, {4, SIGQUIT}};
    for (const auto& [occurrence, signal_number] : interrupts) {
        SCOPED_TRACE(testing::Message() << strsignal(signal_number) << " at rename " << occurrence);
        write_bytes(rom, "older rom");
        write_bytes(save, "older save");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            const SetFile set[] = {{rom.c_str(), image(), int32_t(bytes.size())}, {save.c_str(), image(), 5}};
            rename_signal = signal_number;
            signal_at_rename = occurrence;
            _exit(write_file_set(set, 2, true) == -1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "ended by the signal in the middle of the swap" : "the set failed");
        EXPECT_EQ(read_bytes(rom), bytes);
        EXPECT_EQ(read_bytes(save), bytes.substr(0, 5));
        EXPECT_EQ(names(), (std::vector<std::string>{"g.sfc", "g.srm"}));
    }
}

// Standard output sent into a file the run reads (>> d.bin, however that file is named) is
// refused before anything is printed into it; into any other file, or a device, it is not.
TEST_P(output_file, standard_output_into_an_input_is_refused)
{
    const std::string input = directory + "/d.bin";
    const std::string other = directory + "/other.bin";
    const std::string hard = directory + "/hard.bin";
    const std::string soft = directory + "/soft.bin";
    write_bytes(input, "dump");
    write_bytes(other, "other");
    ASSERT_EQ(link(input.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(input.c_str(), soft.c_str()), 0);
    const struct Case {
        const char* name;
        std::string output;   // where standard output goes
        SetRefusal refusal;
    } cases[] = {
        {"the input", input, SetRefusal::Stdout},
        {"a hard link to it", hard, SetRefusal::Stdout},
        {"a link to it", soft, SetRefusal::Stdout},
        {"another file", directory + "/report.txt", SetRefusal::None},
        {"a device", "/dev/null", SetRefusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(stdout);
        const int kept = dup(STDOUT_FILENO);
        const int output = open(c.output.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(output, 0);
        dup2(output, STDOUT_FILENO);
        const SetCheck check = check_file_set(nullptr, 0, {other.c_str(), input.c_str()}, false);
        dup2(kept, STDOUT_FILENO);
        close(output);
        close(kept);
        EXPECT_EQ(check.refusal, c.refusal);
        EXPECT_EQ(check.other, c.refusal == SetRefusal::Stdout ? 1 : -1);
    }
    EXPECT_EQ(read_bytes(input), "dump");
}

TEST_P(output_file, abandoned_leaves_nothing)
{
    const std::string path = directory + "/FULL_DUMP.SFC";
    OutputFile file;
    ASSERT_TRUE(output_open(file, path.c_str()));
    output_abandon(file);
    EXPECT_TRUE(names().empty());
}

// An interrupted run removes its pending file and still ends by the signal, as its caller expects;
// a write into a closed pipe (SIGPIPE) ends a run as an interrupt does.
TEST_P(output_file, an_interrupted_run_removes_its_temporary_file)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal_number));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core = {0, 0};   // SIGQUIT would leave a core file beside the image
            setrlimit(RLIMIT_CORE, &no_core);
            // As a run starts: an earlier test's hold in this process left SIGPIPE ignored.
            ::signal(SIGPIPE, SIG_DFL);
            host_catch_interrupts();
            OutputFile file;
            const bool opened = output_open(file, (directory + "/FULL_DUMP.SFC").c_str());
            const char answer = opened ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1)
                _exit(3);
            for (;;)
                pause();
        }
        close(ready[1]);
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        ASSERT_EQ(answer, 'y');
        ASSERT_EQ(names().size(), 1u);
        kill(child, signal_number);
        const int status = wait_for_child(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
        EXPECT_TRUE(names().empty());
    }
}

// A hold keeps back every signal that would end a run (a restore half written would leave the RAM
// half old, half new): each is noted, none ends the process, and none acts once released.
TEST(host_linux_hold, keeps_back_every_ending_signal_and_notes_it)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            host_hold_interrupts();
            if (write(ready[1], "y", 1) != 1)
                _exit(3);
            for (int wait = 0; wait < 500 && !host_interrupt_came(); ++wait)
                usleep(10000);
            _exit(host_release_interrupts() ? 0 : 1);
        }
        close(ready[1]);
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        kill(child, signal_number);
        const int status = wait_for_child(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the signal was not noted";
    }
}

// Standard output into a pipe whose reader has gone (sfc-save restore F | tee log, Ctrl+C): from
// the hold on, writing there fails with EPIPE and ends nothing, also once the hold is over, so
// that the status says how the restore ended; a closed output is no interrupt.
TEST(host_linux_hold, a_write_to_a_closed_pipe_ends_nothing)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int output[2];
        if (pipe(output) != 0)
            _exit(3);
        close(output[0]);
        host_hold_interrupts();
        const bool held_write_failed = write(output[1], "x", 1) < 0 && errno == EPIPE;
        const bool came = host_release_interrupts();
        const bool later_write_failed = write(output[1], "x", 1) < 0 && errno == EPIPE;
        _exit(held_write_failed && later_write_failed && !came ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(host_linux, output_file, testing::ValuesIn(filesystem_cases),
                         row_name<filesystem_case>);

// A disk too small for the image is found when its space is set aside, before any of it is
// written: a 1 MiB tmpfs mounted in a mount namespace of a child of the test's own.
TEST(host_linux_reserve, a_disk_too_small_refuses_the_space_up_front)
{
    const std::string directory = make_temp_directory(fs::temp_directory_path().string());
    ASSERT_FALSE(directory.empty());
    constexpr int kCannotMount = 77;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool isolated = unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        if (!isolated || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tavo-small", directory.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(kCannotMount);
        OutputFile file;
        if (!output_open(file, (directory + "/FULL_DUMP.SFC").c_str()))
            _exit(1);
        const bool small_fits = host_reserve_file(file.handle, 512 * 1024);
        const bool image_fits = host_reserve_file(file.handle, 16 * 1024 * 1024);
        const bool said_why = std::strcmp(host_last_error(), std::strerror(ENOSPC)) == 0;
        output_abandon(file);
        _exit(small_fits && !image_fits && said_why ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    fs::remove_all(directory);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount)
        GTEST_SKIP() << "no tmpfs can be mounted here, even in a namespace of its own";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no temporary file; 2: the space was not refused";
}
} // namespace
