// The DAT files a run reads: those named, or those found in the default folders, and what a file
// that is no DAT does to the run in each case. The virtual host's rules are Windows', so the
// program's own folder is a default folder.
#include "dat.h"
#include "dat_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ChosenDats : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "chosen_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern + "/";
        unsetenv("APPDATA");
        good = write("good.dat", kLogiqxMatch);
        broken = write("broken.dat", "<datafile><game");
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& contents)
    {
        std::ofstream(folder + name, std::ios::binary) << contents;
        return folder + name;
    }

    std::string folder;
    std::string good;
    std::string broken;
};

TEST_F(ChosenDats, ANamedFileThatIsNoDatStopsTheRunAFoundOneIsPassedOver)
{
    struct Case {
        const char* what;
        std::vector<std::string> named;
        bool none;
        std::vector<std::string> files;
        size_t passed_over;
        bool refused;
        size_t databases;
    };
    const Case cases[] = {
        {"found in the program's folder", {}, false, {broken, good}, 1, false, 1},
        {"named, the broken one first", {broken, good}, false, {broken, good}, 0, true, 0},
        {"named, the good one alone", {good}, false, {good}, 0, false, 1},
        {"none wanted", {}, true, {}, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatDatabase database;
        const DatsRead read = load_chosen_dats({c.named, c.none, folder + "sfc-rom.exe"}, std::nullopt, &database);
        EXPECT_EQ(read.files, c.files);
        ASSERT_EQ(read.passed_over.size(), c.passed_over);
        if (c.passed_over) {
            EXPECT_EQ(read.passed_over[0].rfind(broken + ": ", 0), 0u) << read.passed_over[0];
        }
        EXPECT_EQ(read.refused.rfind(broken + ": ", 0) == 0, c.refused) << read.refused;
        EXPECT_EQ(database.files.size(), c.databases);
        // The folders looked in are kept only when none was named, for the report to say where DAT files go.
        EXPECT_EQ(database.folders, c.named.empty() && !c.none ? std::vector<std::string>{folder}
                                                                : std::vector<std::string>{});
    }
}

} // namespace
