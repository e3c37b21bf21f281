// The one table of exit statuses: which of them let a run go on to write its files.
#include "status.h"

#include <gtest/gtest.h>

namespace {

// Only a run that is done writes: one the reader's reads made unusable (noise, no header), a
// banked ROM, a lost reader or an interrupt ends with nothing written, as the man pages say
// ("Only 0 and 1 write anything").
TEST(status_writes, only_a_done_run_writes_its_files)
{
    struct Case {
        ExitStatus status;
        bool writes;
    };
    const Case cases[] = {
        {ExitStatus::Done, true},        {ExitStatus::NotVerified, true}, {ExitStatus::Usage, false},
        {ExitStatus::Unusable, false},   {ExitStatus::Banked, false},     {ExitStatus::Reader, false},
        {ExitStatus::File, false},       {ExitStatus::Interrupted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(status_code(c.status));
        EXPECT_EQ(status_writes(c.status), c.writes);
    }
}

// A game file checked: the man page's rows for game files (0 each known-good or its checksum
// fitting, 1 a checksum that does not fit and no DAT's entry, 3 unreadable), which a run of
// several takes the highest of.
TEST(game_file_status, follows_the_man_pages_rows_for_game_files)
{
    struct Case {
        bool judged;
        bool checksum_fits;
        bool known_good;
        ExitStatus status;
    };
    const Case cases[] = {
        {true, true, true, ExitStatus::Done},          {true, false, true, ExitStatus::Done},
        {true, true, false, ExitStatus::Done},         {true, false, false, ExitStatus::NotVerified},
        {false, false, false, ExitStatus::Unusable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(status_code(c.status));
        EXPECT_EQ(game_file_status(c.judged, c.checksum_fits, c.known_good), c.status);
    }
    EXPECT_LT(ExitStatus::NotVerified, ExitStatus::Unusable);
}

} // namespace
