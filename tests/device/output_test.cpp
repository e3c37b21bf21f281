// The files our programs write, over the virtual host (which behaves like Windows): a run's set
// replaces the older files all or none whichever step fails, holds interrupts while it swaps,
// refuses a device at its paths, and names are compared as Windows compares them, so that a set
// naming one file twice is refused.
#include "output.h"
#include "utf8_path.h"
#include "virtual_host.h"
#include "volume.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

class file_set : public testing::Test {
protected:
    void SetUp() override
    {
        virtual_host_reset();
        virtual_host_files() = older;
    }

    void TearDown() override { virtual_host_reset(); }

    int write_set(bool replace = true)
    {
        const SetFile set[] = {
            {"g.sfc", rom.data(), int32_t(rom.size())},
            {"g.srm", save.data(), int32_t(save.size())},
            {"pic.svg", picture.data(), int32_t(picture.size())},
        };
        return write_file_set(set, 3, replace);
    }

    const Files older = {{"g.sfc", bytes_of("older rom")},
                         {"g.srm", bytes_of("older save")},
                         {"pic.svg", bytes_of("older picture")}};
    const std::vector<uint8_t> rom = bytes_of("new rom");
    const std::vector<uint8_t> save = bytes_of("new save");
    const std::vector<uint8_t> picture = bytes_of("new picture");
    const Files newer = {{"g.sfc", rom}, {"g.srm", save}, {"pic.svg", picture}};
};

TEST_F(file_set, replaces_the_older_set_and_leaves_nothing_aside)
{
    EXPECT_EQ(write_set(), -1);
    EXPECT_EQ(virtual_host_files(), newer);
}

// Whichever step fails, for whichever file, the older set is all there and nothing else: no
// temporary file, no older file left aside, no new file. The failing file is the one returned.
TEST_F(file_set, a_failing_step_leaves_the_older_set_whole)
{
    struct fault {
        HostOp op;
        int occurrence;
        int failing;   // the file that fails
    };
    // Create and Write come once per file before any rename; then each file's older one is set
    // aside and the new one put in place: two renames a file.
    const fault faults[] = {
        {HostOp::Create, 1, 0}, {HostOp::Create, 2, 1}, {HostOp::Create, 3, 2},
        {HostOp::Write, 1, 0},  {HostOp::Write, 2, 1},  {HostOp::Write, 3, 2},
        {HostOp::Rename, 1, 0}, {HostOp::Rename, 2, 0}, {HostOp::Rename, 3, 1},
        {HostOp::Rename, 4, 1}, {HostOp::Rename, 5, 2}, {HostOp::Rename, 6, 2},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(testing::Message() << "op " << int(f.op) << ", occurrence " << f.occurrence);
        SetUp();
        virtual_host_fail(f.op, f.occurrence, false);
        EXPECT_EQ(write_set(), f.failing);
        EXPECT_EQ(virtual_host_files(), older);
    }
}

// Without replace, an older file at a later path stops the set before anything stays in place.
TEST_F(file_set, without_replace_a_later_older_file_keeps_the_set_out)
{
    virtual_host_files().erase("g.sfc");
    virtual_host_files().erase("g.srm");
    EXPECT_EQ(write_set(false), 2);
    EXPECT_EQ(virtual_host_files(), (Files{{"pic.svg", bytes_of("older picture")}}));
}

// A directory or a device at a later path is found before any older file is moved.
TEST_F(file_set, a_directory_or_device_in_the_way_is_found_before_any_rename)
{
    for (bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "directory");
        SetUp();
        virtual_host_files().erase("pic.svg");
        (device ? virtual_host_devices() : virtual_host_directories()).insert("pic.svg");
        EXPECT_EQ(write_set(), 2);
        EXPECT_EQ(virtual_host_count(HostOp::Rename), 0);
        if (device) {
            EXPECT_STREQ(host_last_error(), kNotAFile);
        }
        Files expected = older;
        expected.erase("pic.svg");
        EXPECT_EQ(virtual_host_files(), expected);
        EXPECT_EQ(host_path_state("pic.svg"), device ? PathState::Special : PathState::Free);
    }
}

// An interrupt during the swap waits for it, so that it never parts the set; one that comes
// while the files are still being written ends the run with the older set in place.
TEST_F(file_set, interrupts_wait_for_the_swap)
{
    for (int occurrence = 1; occurrence <= 6; ++occurrence) {
        SCOPED_TRACE(occurrence);
        SetUp();
        virtual_host_interrupt_at(HostOp::Rename, occurrence);
        EXPECT_EQ(write_set(), -1);
        EXPECT_EQ(virtual_host_unheld_interrupts(), 0);
        EXPECT_EQ(virtual_host_files(), newer);
    }
    SetUp();
    virtual_host_interrupt_at(HostOp::Write, 2);
    write_set();
    EXPECT_EQ(virtual_host_unheld_interrupts(), 1);
}

// One file replaces its older one in a single rename: nothing set aside, nothing held.
TEST_F(file_set, one_file_replaces_in_one_rename)
{
    EXPECT_TRUE(save_whole_file("g.srm", save.data(), int32_t(save.size()), true));
    EXPECT_EQ(virtual_host_calls(HostOp::Rename), std::vector<std::string>{"g.srm"});
    Files expected = older;
    expected["g.srm"] = save;
    EXPECT_EQ(virtual_host_files(), expected);
}

// Names compared as Windows compares them (CompareStringOrdinal, ignoring case: both names
// upper-cased by its table), trailing dots and spaces dropped, in one directory however reached.
// A file that cannot be made says which, why and what would help: a full disk wants space or
// another folder, never another name; a file not named yet is named as the user knows it.
TEST(cannot_write_words, say_what_would_help)
{
    const struct {
        const char* what;
        int64_t free_space;
        bool directory_in_the_way;
        const char* shown;
        const char* said;
    } cases[] = {
        {"a full disk", 0, false, "",
         "cannot write g.sfc: No space left on device; free some space on its disk, or write it to "
         "another folder"},
        {"a full disk before the title is read", 0, false, "the game's files in this folder",
         "cannot write the game's files in this folder: No space left on device; free some space on its "
         "disk, or write it to another folder"},
        {"a directory in the way", INT64_MAX, true, "",
         "cannot write g.sfc: Is a directory; write it elsewhere (another folder, or another name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        virtual_host_reset();
        virtual_host_set_free_space(c.free_space);
        if (c.directory_in_the_way)
            virtual_host_directories().insert("g.sfc");
        OutputFile file;
        const bool made = output_open(file, "g.sfc") && output_reserve(file, 1024);
        ASSERT_FALSE(made);
        EXPECT_EQ(cannot_write_words("g.sfc", host_last_error(), c.shown), c.said);
    }
    virtual_host_reset();
}

TEST(output_same_file, compares_names_as_windows_does)
{
    struct pair {
        const char* a;
        const char* b;
        bool same;
    };
    const pair pairs[] = {
        {"game.sfc", "GAME.SFC", true},
        {"game.sfc", "game.sfc. . ", true},
        {"é.sfc", "É.sfc", true},
        {"é.sfc", "e.sfc", false},
        {"ÀÉÎÕÜ", "àéîõü", true},
        // Σ, σ and the final ς: Windows upper-cases both small ones to Σ.
        {"ΣΟΦΙΑ", "σοφια", true},
        {"σοφιας", "ΣΟΦΙΑΣ", true},
        {"ς", "σ", true},
        {"Фото.sfc", "фОТО.SFC", true},
        {"Ёж", "ёЖ", true},
        // Latin Extended-A pairs each capital with the letter after it, in runs broken where a
        // letter has no pair (ĸ, ŉ) or the pairs shift by one (Ĳ, Ĺ, Ŋ, Ź).
        {"ĀĂĄĆĈĊČĎĐĒĔĖĘĚĜĞĠĢĤĦĨĪĬĮĲĴĶĹĻĽĿŁŃŅŇŊŌŎŐŒŔŖŘŚŜŞŠŢŤŦŨŪŬŮŰŲŴŶŸŹŻŽ",
         "āăąćĉċčďđēĕėęěĝğġģĥħĩīĭįĳĵķĺļľŀłńņňŋōŏőœŕŗřśŝşšţťŧũūŭůűųŵŷÿźżž", true},
        {"ĀāĂăĹĺĻļŊŋŌō", "āĀăĂĺĹļĻŋŊōŌ", true},
        {"ā", "Ă", false},
        {"į", "İ", false},
        {"ķ", "ĸ", false},
        {"ĸ", "Ĺ", false},
        {"ľ", "Ŀ", false},
        {"ň", "ŉ", false},
        {"ŉ", "Ŋ", false},
        {"ŷ", "Ÿ", false},
        {"ź", "Ż", false},
        // ß has no upper case of its own, so Windows keeps straße and STRASSE apart.
        {"straße", "STRASSE", false},
        {"straße", "strasse", false},
        // Windows keeps ẞ and ß apart; simple folding joins them, which only refuses a pair of
        // names that would have worked.
        {"ẞ", "ß", true},
        // Turkish: Windows joins the dotless ı and the dotted İ with neither I nor i.
        {"ı", "I", false},
        {"ı", "i", false},
        {"İ", "i", false},
        {"İ", "I", false},
        {"i", "I", true},
        // Letters beyond the Basic Multilingual Plane (Deseret): folded too.
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},
        // Bytes that are no UTF-8 (Latin-1 é and É) stand for themselves.
        {"\xE9.sfc", "\xC9.sfc", false},
        {"\xE9.sfc", "\xE9.sfc", true},
        {"é", "\xC3", false},
        {"out/é.sfc", "out/É.sfc", true},
        {"out/é.sfc", "elsewhere/é.sfc", false},
    };
    for (const pair& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " | " + p.b);
        EXPECT_EQ(output_same_file(p.a, p.b), p.same);
        EXPECT_EQ(output_same_file(p.b, p.a), p.same);
    }
}

// A run's set is refused before anything is read or written: an input named twice (the later
// named, with the earlier), however reached; a file of the set that would be an input, by name as
// Windows compares names or by what the file is, replacing or not; two of its paths that are one
// file; then, in the set's order, a device at a path even when replacing, and a path taken when
// not. The inputs and their links are real files: what a file is, only the system knows.
TEST(check_file_set, refuses_inputs_twice_inputs_written_one_file_twice_and_paths_in_the_way)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tavo-set-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    const std::string dump = (folder / "dump.bin").string();
    const std::string other = (folder / "other.bin").string();
    const std::string upper = (folder / "DUMP.BIN").string();   // another file where case counts
    for (const std::string& path : {dump, other, upper})
        std::ofstream(path) << path;
    fs::create_symlink(dump, folder / "link.bin");
    fs::create_hard_link(dump, folder / "hard.bin");
    const std::string link = (folder / "link.bin").string();
    const std::string hard = (folder / "hard.bin").string();
    const std::string around = (folder / "sub" / ".." / "dump.bin").string();
    const std::string dots = dump + ". ";
    const std::string save = (folder / "dump.srm").string();
    std::ofstream(save) << "save";

    struct Case {
        const char* name;
        std::vector<const char*> paths;
        std::vector<const char*> inputs;
        bool replace;
        SetRefusal refusal;
        int file;
        int other;
    };
    const Case cases[] = {
        {"free paths", {"g.sfc", "g.srm", "g.svg"}, {}, false, SetRefusal::None, -1, -1},
        {"taken paths, replaced", {"taken.sfc", "taken.srm"}, {}, true, SetRefusal::None, -1, -1},
        {"one name in another case", {"g.sfc", "G.SFC"}, {}, false, SetRefusal::SameFile, 1, 0},
        {"trailing dots and spaces dropped", {"g.sfc", "g.srm", "g.srm. "}, {}, false, SetRefusal::SameFile, 2, 1},
        {"one directory reached two ways", {"g.sfc", "./g.sfc"}, {}, true, SetRefusal::SameFile, 1, 0},
        {"one name in two directories", {"out/g.sfc", "elsewhere/g.sfc"}, {}, false, SetRefusal::None, -1, -1},
        {"one file before a taken path", {"taken.sfc", "TAKEN.sfc"}, {}, false, SetRefusal::SameFile, 1, 0},
        {"a taken path, not replaced", {"g.sfc", "taken.srm"}, {}, false, SetRefusal::Exists, 1, -1},
        {"a device even when replacing", {"g.sfc", "NUL"}, {}, true, SetRefusal::NotAFile, 1, -1},
        {"the first path in the way", {"taken.sfc", "NUL"}, {}, false, SetRefusal::Exists, 0, -1},
        // What the run reads.
        {"inputs apart from the set", {"g.sfc", "g.srm"}, {dump.c_str(), other.c_str()}, false, SetRefusal::None, -1,
         -1},
        {"an input named twice", {}, {dump.c_str(), other.c_str(), dump.c_str()}, false, SetRefusal::InputTwice, 2, 0},
        {"an input by another path", {}, {other.c_str(), around.c_str(), dump.c_str()}, false, SetRefusal::InputTwice,
         2, 1},
        {"an input and a link to it", {}, {link.c_str(), dump.c_str()}, false, SetRefusal::InputTwice, 1, 0},
        {"an input and a hard link to it", {}, {dump.c_str(), hard.c_str()}, false, SetRefusal::InputTwice, 1, 0},
        {"inputs that differ in case are two files where case counts", {}, {dump.c_str(), upper.c_str()}, false,
         SetRefusal::None, -1, -1},
        {"an input written, replacing", {dump.c_str()}, {dump.c_str()}, true, SetRefusal::Input, 0, 0},
        {"an input written, not replacing", {"g.sfc", dump.c_str()}, {dump.c_str()}, false, SetRefusal::Input, 1, 0},
        {"an input written in another case", {"g.sfc", "D.BIN"}, {"d.bin"}, true, SetRefusal::Input, 1, 0},
        {"an input written with trailing dots", {dots.c_str()}, {other.c_str(), dump.c_str()}, true,
         SetRefusal::Input, 0, 1},
        {"an input written by another path", {around.c_str()}, {dump.c_str()}, true, SetRefusal::Input, 0, 0},
        {"an input written through a link", {link.c_str()}, {dump.c_str()}, true, SetRefusal::Input, 0, 0},
        {"an input written through a hard link", {hard.c_str()}, {dump.c_str()}, true, SetRefusal::Input, 0, 0},
        {"the save file an input", {"g.sfc", save.c_str(), "g.svg"}, {dump.c_str(), save.c_str()}, true,
         SetRefusal::Input, 1, 1},
        {"an input written before one file twice", {"g.sfc", "G.SFC", dump.c_str()}, {dump.c_str()}, true,
         SetRefusal::Input, 2, 0},
        {"an input twice before an input written", {dump.c_str()}, {dump.c_str(), link.c_str()}, true,
         SetRefusal::InputTwice, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        virtual_host_reset();
        virtual_host_files() = {{"taken.sfc", bytes_of("rom")}, {"taken.srm", bytes_of("save")}};
        virtual_host_devices() = {"NUL"};
        std::vector<SetFile> set;
        for (const char* path : c.paths)
            set.push_back({path, nullptr, 0});
        const SetCheck check = check_file_set(set.data(), int(set.size()), c.inputs, c.replace);
        EXPECT_EQ(check.refusal, c.refusal);
        EXPECT_EQ(check.file, c.file);
        EXPECT_EQ(check.other, c.other);
    }
    virtual_host_reset();
    fs::remove_all(folder);
}

// A path is read as UTF-8 only when it is well-formed UTF-8 (std::filesystem on Windows throws on
// any other): a name in an older Windows' code page is taken byte by byte instead.
TEST(utf8_path, ConvertsOnlyWellFormedUtf8)
{
    struct Case {
        const char* name;
        const char* text;
        bool utf8;
    };
    const Case cases[] = {
        {"ASCII", "GAME.SFC", true},
        {"é and 日本", "Pok\xC3\xA9mon \xE6\x97\xA5\xE6\x9C\xAC.sfc", true},
        {"a four-byte sequence", "\xF0\x9F\x98\x80", true},
        {"é in Windows-1252", "Pok\xE9mon.sfc", false},
        {"a sequence cut short", "caf\xC3", false},
        {"a continuation byte alone", "\x80", false},
        {"an overlong form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"C0 and C1 leads", "\xC0\xAF\xC1\xBF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converts_as_utf8(c.text), c.utf8);
    }
}

} // namespace
