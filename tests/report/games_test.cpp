// What sfc-rom says of game files: each game's kind, and its line within 79 columns whatever the
// length of its name and of what is said of it.
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A game file judged: a map found, the checksum fitting or not, the DATs' answer.
GameReport judged(const std::string& path, bool checksum_fits, const std::string& answer,
                  const std::string& known_good = "")
{
    // Every judged game shares the same 1 MiB size and map 0, so map 0 counts as a map found. Only
    // the path, the checksum's fit and the DAT's answer differ between cases.
    GameReport game;
    game.path = path;
    game.size = 0x100000;
    game.judgement.map = 0;
    game.judgement.checksum_fits = checksum_fits;
    game.database.answer = answer;
    game.database.known_good = known_good;
    // An empty answer means no DAT was consulted, so no DAT file is listed. The f.sfc case relies
    // on this to come out NotInDat rather than known-good or a bad dump.
    if (!answer.empty())
        game.database.files.push_back({"games.dat", "Games", "1", 2});
    return game;
}

// Counts one column for each UTF-8 sequence rather than each byte, stepping by the length
// utf8_sequence gives. This is why the Japanese names below are measured by their characters, not
// their three bytes apiece.
size_t columns(const std::string& line)
{
    size_t count = 0;
    for (size_t at = 0; at < line.size(); at += utf8_sequence(line, at).length)
        ++count;
    return count;
}

// The table traces the order in which kinds are decided. A known_good answer wins even when the
// checksum fails (b.sfc). A bad_dump or hash_differs answer comes next. An absent or empty answer
// gives NotInDat when the checksum fits (e.sfc, f.sfc) and ChecksumWrong when it does not (g.sfc).
TEST(GameKind, RestsOnTheDatBeforeTheChecksum)
{
    // Only a path and a problem are set; the problem text alone has to make this game unreadable.
    GameReport unreadable;
    unreadable.path = "short.sfc";
    unreadable.problem = "holds 100 bytes";
    GameReport headerless = judged("noise.sfc", false, "");
    // Map -1 means no map was found. It must count as unreadable even though no problem text is
    // set.
    headerless.judgement.map = -1;
    struct Case {
        GameReport game;
        GameKind kind;
        const char* word;
    } const cases[] = {
        {judged("a.sfc", true, "known_good", "A (USA)"), GameKind::KnownGood, "known-good"},
        {judged("b.sfc", false, "known_good", "B (USA)"), GameKind::KnownGood, "known-good"},
        {judged("c.sfc", true, "bad_dump"), GameKind::BadDump, "bad dump"},
        {judged("d.sfc", true, "hash_differs"), GameKind::BadDump, "bad dump"},
        {judged("e.sfc", true, "absent"), GameKind::NotInDat, "not in the DAT"},
        {judged("f.sfc", true, ""), GameKind::NotInDat, "not in the DAT"},
        {judged("g.sfc", false, "absent"), GameKind::ChecksumWrong, "checksum wrong"},
        {unreadable, GameKind::Unreadable, "unreadable"},
        {headerless, GameKind::Unreadable, "unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game.path);
        EXPECT_EQ(game_kind(c.game), c.kind);
        // rfind with position 0 matches only at the start, so this checks that the line begins
        // with the kind's word.
        EXPECT_EQ(game_line(c.game).rfind(c.word, 0), 0u);
    }
}

TEST(GameLine, FitsSeventyNineColumnsKeepingTheFilesOwnName)
{
    // The 80-character folder alone is wider than the line may be. The line must therefore shorten
    // the directory part while keeping the file's own name whole.
    const std::string folder = "/home/collector/" + std::string(80, 'x') + "/";
    GameReport renamed = judged(folder + "old.sfc", true, "known_good", "G");
    renamed.renamed = folder + "Some Game With A Very Long Name (USA, Europe) (Rev 1) (Beta).sfc";
    GameReport left = judged("game.sfc", true, "known_good", "G");
    left.left = "not renamed, another file's name: Some Game With A Very Long Name (USA, Europe) (Rev 1).sfc";
    GameReport unreadable;
    unreadable.path = folder + "ゲーム.sfc";
    unreadable.problem = "holds more than the 8 MiB any memory map shows";
    const GameReport games[] = {
        judged("short.sfc", true, "absent"),
        judged(folder + "Game (Japan).sfc", false, "absent"),
        judged(folder + "カートリッジ.smc", true, "absent"),
        renamed,
        left,
        unreadable,
    };
    for (const GameReport& game : games) {
        const std::string line = game_line(game);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.back(), '\n');
        // One is subtracted for the trailing newline checked just above, leaving at most 79
        // visible columns.
        EXPECT_LE(columns(line) - 1, 79u);
        // When the path holds no slash, npos + 1 wraps to 0 and the whole path is taken as the
        // name.
        const std::string name = game.path.substr(game.path.find_last_of('/') + 1);
        EXPECT_NE(line.find(name), std::string::npos);
        if (!game.renamed.empty()) {
            EXPECT_NE(line.find(": renamed to Some Game"), std::string::npos);
        }
    }
}

TEST(GamesSummary, CountsEachKindInLinesThatFit)
{
    std::vector<GameReport> games = {
        judged("a.sfc", true, "known_good", "A"), judged("b.sfc", true, "known_good", "B"),
        judged("c.sfc", true, "bad_dump"),        judged("d.sfc", true, "absent"),
        judged("e.sfc", false, "absent"),
    };
    GameReport unreadable;
    unreadable.path = "f.sfc";
    unreadable.problem = "cannot be read, or is empty";
    games.push_back(unreadable);
    // The second argument says whether a DAT was read; passing false instead adds the note checked
    // next.
    const std::string summary = games_summary(games, true);
    EXPECT_EQ(summary, "Summary    6 game files\n"
                       "           2 known-good, 1 bad dump, 1 not in the DAT\n"
                       "           1 checksum wrong, 1 unreadable\n");
    EXPECT_NE(games_summary(games, false).find("no DAT file read"), std::string::npos);
    const std::string json = games_json(games, 3);
    EXPECT_NE(json.find("\"summary\":{\"known_good\":2,\"bad_dump\":1,\"not_in_dat\":1,\"checksum_wrong\":1,"
                        "\"unreadable\":1}"),
              std::string::npos);
    // The 3 passed to games_json must open the object as its status.
    EXPECT_EQ(json.rfind("{\"status\":3,", 0), 0u);
}

} // namespace
