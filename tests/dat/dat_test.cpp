// The DAT library: both forms read and matched (a table of DATs that hold the ROM, hold it with
// another hash, or do not hold it), every kind of file refused with the line where, the default
// places DAT files are looked for in, and the files a run reads.
#include "dat.h"
#include "dat_fixtures.h"
#include "hashes.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A scratch folder of its own per test, removed afterwards.
class DatFiles : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX to make a folder unique to this test. Files written by one test
    // are never seen by another, and TearDown removes the folder whole.
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "dat_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps CR LF, NUL and byte-order-mark bytes exactly as the case gives them. The
    // temporary stream closes at the end of the statement, so the file is complete before anything
    // reads it. An existing file of that name is overwritten.
    std::string write(const std::string& name, const std::string& contents)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    std::string folder;
};

// The hashes of the nine bytes of kCheckRom. The size 9 passed to match_dat throughout is this
// ROM's length.
RomHashes check_hashes()
{
    return hash_rom(reinterpret_cast<const uint8_t*>(kCheckRom), 9);
}

// Replaces only the first occurrence. A text that is not found fails the test but hands back the
// input unchanged, so the remaining cases still run.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct MatchCase {
    const char* label;
    std::string dat;
    DatAnswer answer;
    std::string game;   // the entry the answer is about, if any
    std::string text;   // what the report's line says
};

// Each case starts from a fixture DAT that holds the ROM and edits one thing, so a change of
// answer comes from that edit alone.
std::vector<MatchCase> match_cases()
{
    const std::string logiqx = kLogiqxMatch;
    const std::string clrmamepro = kClrmameproMatch;
    const std::string logiqx_name = "Nintendo - Super Nintendo & Co 20261215-000000";
    const std::string clrmamepro_name = "Nintendo - Super Nintendo Entertainment System 20261215";
    const std::string crc32_only = "; the DAT lists no size or SHA-1: not proof on its own";
    // The fixture's ROM fields cut down to its CRC32, the base of every "CRC32 alone" case below.
    const std::string clrmamepro_crc32 =
        replaced(clrmamepro, "size 9 crc cbf43926 md5 25F9E794323B453885F5181F1B624D0B sha1 " CHECK_SHA1,
                 "crc cbf43926");
    // A different size makes the ROM absent rather than hash_differs, and so does a different
    // CRC32. A DAT that lists no size still proves the ROM through its SHA-1 or SHA-256. A SHA-1
    // or SHA-256 that disagrees gives hash_differs, naming the hash. Only an entry with no hash
    // beyond the CRC32 answers crc32_only.
    return {
        {"logiqx holds it", logiqx, DatAnswer::known_good, kLogiqxGame,
         std::string(kLogiqxGame) + ", in " + logiqx_name},
        {"logiqx with another SHA-1", replaced(logiqx, CHECK_SHA1, WRONG_SHA1), DatAnswer::hash_differs, kLogiqxGame,
         "not in the database (2 entries from x.dat): " + std::string(kLogiqxGame) + " in " + logiqx_name +
             " has this size and CRC32, but another SHA-1"},
        {"logiqx with another SHA-256", replaced(logiqx, "c8c3312448eb225", "c8c3312448eb226"),
         DatAnswer::hash_differs, kLogiqxGame,
         "not in the database (2 entries from x.dat): " + std::string(kLogiqxGame) + " in " + logiqx_name +
             " has this size and CRC32, but another SHA-256"},
        {"logiqx with another size", replaced(logiqx, "size=\"9\" name", "size=\"10\" name"), DatAnswer::absent, "",
         "not in the database (2 entries from x.dat)"},
        {"logiqx without it", replaced(logiqx, CHECK_CRC32, "CBF43927"), DatAnswer::absent, "",
         "not in the database (2 entries from x.dat)"},
        {"logiqx listing only size and CRC32",
         replaced(replaced(logiqx, "sha1=\"" CHECK_SHA1 "\"", ""), "sha256=\"" CHECK_SHA256 "\"", ""),
         DatAnswer::crc32_only, kLogiqxGame,
         "CRC32 matches " + std::string(kLogiqxGame) + " in " + logiqx_name + crc32_only},
        {"logiqx listing only its SHA-256", replaced(logiqx, "sha1=\"" CHECK_SHA1 "\"", ""), DatAnswer::known_good,
         kLogiqxGame, std::string(kLogiqxGame) + ", in " + logiqx_name},
        {"logiqx listing no size", replaced(logiqx, "size=\"9\" name=\"Pok", "name=\"Pok"), DatAnswer::known_good,
         kLogiqxGame, std::string(kLogiqxGame) + ", in " + logiqx_name},
        {"logiqx listing no size, with another SHA-1",
         replaced(replaced(logiqx, "size=\"9\" name=\"Pok", "name=\"Pok"), CHECK_SHA1, WRONG_SHA1),
         DatAnswer::hash_differs, kLogiqxGame,
         "not in the database (2 entries from x.dat): " + std::string(kLogiqxGame) + " in " + logiqx_name +
             " has this CRC32, but another SHA-1"},
        {"logiqx marking it a bad dump", replaced(logiqx, "verified", "baddump"), DatAnswer::bad_dump, kLogiqxGame,
         std::string(kLogiqxGame) + ", which " + logiqx_name + " lists as a bad dump, not a known-good one"},
        {"logiqx with a byte order mark", "\xEF\xBB\xBF" + logiqx, DatAnswer::known_good, kLogiqxGame,
         std::string(kLogiqxGame) + ", in " + logiqx_name},
        {"logiqx with an internal subset",
         replaced(logiqx, "datafile.dtd\">",
                  "datafile.dtd\" [ <!ENTITY gt2 \"a>b\"> <!-- ] > --> <?pi ] > ?> <!ATTLIST rom x CDATA '>'> ]>"),
         DatAnswer::known_good, kLogiqxGame, std::string(kLogiqxGame) + ", in " + logiqx_name},
        {"logiqx whose doctype holds an unpaired bracket", replaced(logiqx, "PUBLIC", "PUB[LIC"), DatAnswer::known_good,
         kLogiqxGame, std::string(kLogiqxGame) + ", in " + logiqx_name},
        {"MAME's machines",
         "<mame build=\"0.260\"><machine name=\"sfc\">"
         "<rom name=\"a.sfc\" size=\"9\" crc=\"cbf43926\" sha1=\"" CHECK_SHA1
         "\"/></machine></mame>\n",
         DatAnswer::known_good, "sfc", "sfc, in x.dat"},
        {"clrmamepro holds it", clrmamepro, DatAnswer::known_good, kClrmameproGame,
         std::string(kClrmameproGame) + ", in " + clrmamepro_name},
        {"clrmamepro with a byte order mark", "\xEF\xBB\xBF" + clrmamepro, DatAnswer::known_good, kClrmameproGame,
         std::string(kClrmameproGame) + ", in " + clrmamepro_name},
        {"clrmamepro with another SHA-1", replaced(clrmamepro, CHECK_SHA1, WRONG_SHA1), DatAnswer::hash_differs,
         kClrmameproGame,
         "not in the database (2 entries from x.dat): " + std::string(kClrmameproGame) + " in " + clrmamepro_name +
             " has this size and CRC32, but another SHA-1"},
        {"clrmamepro with its SHA-256", replaced(clrmamepro, CHECK_SHA1 " )", CHECK_SHA1 " sha256 " CHECK_SHA256 " )"),
         DatAnswer::known_good, kClrmameproGame, std::string(kClrmameproGame) + ", in " + clrmamepro_name},
        {"clrmamepro with another SHA-256",
         replaced(clrmamepro, CHECK_SHA1 " )", CHECK_SHA1 " sha256 " + replaced(CHECK_SHA256, "eb225", "eb226") + " )"),
         DatAnswer::hash_differs, kClrmameproGame,
         "not in the database (2 entries from x.dat): " + std::string(kClrmameproGame) + " in " + clrmamepro_name +
             " has this size and CRC32, but another SHA-256"},
        {"clrmamepro without it", replaced(clrmamepro, "crc cbf43926", "crc 0bf43926"), DatAnswer::absent, "",
         "not in the database (2 entries from x.dat)"},
        {"clrmamepro listing a CRC32 alone", clrmamepro_crc32, DatAnswer::crc32_only, kClrmameproGame,
         "CRC32 matches " + std::string(kClrmameproGame) + " in " + clrmamepro_name + crc32_only},
        {"clrmamepro listing a CRC32 alone, another", replaced(clrmamepro_crc32, "crc cbf43926", "crc cbf43927"),
         DatAnswer::absent, "", "not in the database (2 entries from x.dat)"},
        {"clrmamepro listing size and CRC32", replaced(clrmamepro_crc32, "crc cbf43926", "size 9 crc cbf43926"),
         DatAnswer::crc32_only, kClrmameproGame,
         "CRC32 matches " + std::string(kClrmameproGame) + " in " + clrmamepro_name + crc32_only},
        {"clrmamepro listing another size and a CRC32", replaced(clrmamepro_crc32, "crc cbf43926", "size 8 crc cbf43926"),
         DatAnswer::absent, "", "not in the database (2 entries from x.dat)"},
        {"clrmamepro marking it a bad dump", replaced(clrmamepro, CHECK_SHA1 " )", CHECK_SHA1 " flags baddump )"),
         DatAnswer::bad_dump, kClrmameproGame,
         std::string(kClrmameproGame) + ", which " + clrmamepro_name + " lists as a bad dump, not a known-good one"},
    };
}

TEST_F(DatFiles, EachFormMatchesOnlyWhenEveryHashAgrees)
{
    // Read whole, and read for the one ROM: the answers and the counts are the same.
    for (const bool for_the_rom : {false, true}) {
        // The same x.dat path is rewritten for every case. A fresh database per case keeps entries
        // from carrying over.
        for (const MatchCase& c : match_cases()) {
            SCOPED_TRACE(std::string(c.label) + (for_the_rom ? ", read for the ROM" : ""));
            const std::string path = write("x.dat", c.dat);
            DatDatabase database;
            if (for_the_rom)
                database.wanted = DatWanted{9, check_hashes().crc32};
            std::string problem;
            ASSERT_TRUE(load_dat(path, &database, &problem)) << problem;
            const DatMatch match = match_dat(database, 9, check_hashes());
            EXPECT_EQ(match.answer, c.answer);
            EXPECT_EQ(match.entry ? match.entry->game : "", c.game);
            // The report line counts the entries the file holds, not those kept: "2 entries from
            // x.dat" in both passes.
            EXPECT_EQ(dat_match_text(database, match), c.text);
            if (for_the_rom) {
                EXPECT_LE(database.entries.size(), 1u);
            }
        }
    }
}

// Entries that share the ROM's size and CRC32: a known-good one answers before a bad dump of the
// same hashes, a bad dump before one that lists a CRC32 alone, and that before one whose other
// hash differs, whichever the DAT lists first.
TEST_F(DatFiles, AKnownGoodEntryOutranksABadDumpOfTheSameHashes)
{
    // One-game DATs whose size and CRC32 always match the ROM. Only the SHA-1 and the status
    // differ between entries, which leaves the ranking as the only thing the cases test.
    const auto logiqx_game = [](const char* name, const char* sha1, const char* status) {
        return std::string("<game name=\"") + name + "\"><rom name=\"a.sfc\" size=\"9\" crc=\"" CHECK_CRC32
               "\" sha1=\"" + sha1 + "\" status=\"" + status + "\"/></game>\n";
    };
    // An empty sha1 leaves the field out, giving an entry with a CRC32 alone. An empty flags
    // leaves the flags out, so the entry counts as good.
    const auto clrmamepro_game = [](const char* name, const char* sha1, const char* flags) {
        return std::string("game ( name \"") + name + "\" rom ( name a.sfc size 9 crc " CHECK_CRC32 +
               (*sha1 ? std::string(" sha1 ") + sha1 : "") + (*flags ? std::string(" flags ") + flags : "") +
               " ) )\n";
    };
    const struct {
        const char* label;
        std::string dat;
        DatAnswer answer;
        const char* game;
    } cases[] = {
        {"logiqx, the bad dump first",
         "<datafile>\n" + logiqx_game("Bad", CHECK_SHA1, "baddump") + logiqx_game("Good", CHECK_SHA1, "verified") +
             "</datafile>\n",
         DatAnswer::known_good, "Good"},
        {"logiqx, the bad dump last",
         "<datafile>\n" + logiqx_game("Good", CHECK_SHA1, "verified") + logiqx_game("Bad", CHECK_SHA1, "baddump") +
             "</datafile>\n",
         DatAnswer::known_good, "Good"},
        {"logiqx, another SHA-1 first",
         "<datafile>\n" + logiqx_game("Other", WRONG_SHA1, "verified") + logiqx_game("Bad", CHECK_SHA1, "baddump") +
             "</datafile>\n",
         DatAnswer::bad_dump, "Bad"},
        {"clrmamepro, the bad dump first",
         clrmamepro_game("Bad", CHECK_SHA1, "baddump") + clrmamepro_game("Good", CHECK_SHA1, ""),
         DatAnswer::known_good, "Good"},
        {"clrmamepro, another SHA-1 first",
         clrmamepro_game("Other", WRONG_SHA1, "") + clrmamepro_game("Bad", CHECK_SHA1, "baddump"),
         DatAnswer::bad_dump, "Bad"},
        {"clrmamepro, a CRC32 alone first", clrmamepro_game("Named", "", "") + clrmamepro_game("Good", CHECK_SHA1, ""),
         DatAnswer::known_good, "Good"},
        {"clrmamepro, a CRC32 alone last", clrmamepro_game("Bad", CHECK_SHA1, "baddump") + clrmamepro_game("Named", "", ""),
         DatAnswer::bad_dump, "Bad"},
        {"clrmamepro, another SHA-1 first, then a CRC32 alone",
         clrmamepro_game("Other", WRONG_SHA1, "") + clrmamepro_game("Named", "", ""), DatAnswer::crc32_only, "Named"},
    };
    // Every case puts two matching entries in one file, in both orders where it matters. The
    // answer must follow the ranking, not the order in the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DatDatabase database;
        std::string problem;
        ASSERT_TRUE(load_dat(write("x.dat", c.dat), &database, &problem)) << problem;
        const DatMatch match = match_dat(database, 9, check_hashes());
        EXPECT_EQ(match.answer, c.answer);
        // Every case names an entry, the crc32_only answer included.
        ASSERT_NE(match.entry, nullptr);
        EXPECT_EQ(match.entry->game, c.game);
    }
}

TEST_F(DatFiles, EntriesKeepTheirNamesAndTheirFile)
{
    DatDatabase database;
    std::string problem;
    // b.dat is loaded first, so it becomes files[0] even though its name sorts after a.dat's.
    ASSERT_TRUE(load_dat(write("b.dat", kClrmameproMatch), &database, &problem)) << problem;
    ASSERT_TRUE(load_dat(write("a.dat", kLogiqxMatch), &database, &problem)) << problem;
    ASSERT_EQ(database.files.size(), 2u);
    // The header's name and version are kept apart; the report joins them into one line.
    EXPECT_EQ(database.files[0].name, "Nintendo - Super Nintendo Entertainment System");
    EXPECT_EQ(database.files[0].version, "20261215");
    EXPECT_EQ(database.files[0].entries, 2u);
    EXPECT_EQ(database.files[1].name, "Nintendo - Super Nintendo & Co");
    EXPECT_EQ(database.files[1].path, folder + "/a.dat");

    // The ROM is in both: the file read first answers.
    const DatMatch match = match_dat(database, 9, check_hashes());
    ASSERT_EQ(match.answer, DatAnswer::known_good);
    EXPECT_EQ(match.entry->game, kClrmameproGame);
    EXPECT_EQ(match.entry->file, 0u);

    // Entries are appended in load order: b.dat's two at 0 and 1, and a.dat's at 2 and 3. Index 3
    // is a.dat's second entry.
    const DatEntry& entry = database.entries[3];
    EXPECT_EQ(entry.game, kLogiqxGame);
    EXPECT_EQ(entry.size, 9u);
    EXPECT_EQ(entry.crc32, 0xCBF43926u);
    EXPECT_EQ(entry.status, "verified");
    ASSERT_TRUE(entry.has_sha1 && entry.has_sha256);
    // The hex texts are read into bytes; the first SHA-1 byte and the last SHA-256 byte check both
    // ends of that conversion.
    EXPECT_EQ(entry.sha1[0], 0xF7);
    EXPECT_EQ(entry.sha256[31], 0x25);
    EXPECT_EQ(entry.file, 1u);

    // Neither file holds this one: both are named.
    RomHashes other = check_hashes();
    // Flipping the lowest CRC32 bit leaves the ROM in neither file. The line then totals both
    // files' entries, 2 + 2, and names the files in load order.
    other.crc32 ^= 1;
    EXPECT_EQ(dat_match_text(database, match_dat(database, 9, other)),
              "not in the database (4 entries from b.dat, a.dat)");
}

TEST_F(DatFiles, TheHashesAreTheCheckValues)
{
    // The fixtures' hashes were written from the algorithms' published check values, not from
    // what hash_rom computes; this keeps the two honest.
    const RomHashes hashes = check_hashes();
    EXPECT_EQ(hashes.crc32, 0xCBF43926u);
    EXPECT_EQ(hex_text(hashes.sha1, sizeof hashes.sha1), CHECK_SHA1);
    EXPECT_EQ(hex_text(hashes.sha256, sizeof hashes.sha256), CHECK_SHA256);
}

struct RefusalCase {
    const char* label;
    std::string contents;
    std::string problem;   // the whole line, or its start where it ends in the parser's words
};

std::vector<RefusalCase> refusal_cases()
{
    const std::string unclosed_rom =
        "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"x\">\n<rom name=\"a\" size=\"9\" crc=\"cbf43926\">\n"
        "</game>\n</datafile>\n";
    std::string crlf;
    for (const char c : unclosed_rom)
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    return {
        {"an empty file", "", "an empty file, not a DAT"},
        {"only white space", " \n\t\n", "holds only white space, not a DAT"},
        {"a zip archive", std::string("PK\x03\x04\x14\x00\x00\x00" "x.dat", 13),
         "a zip archive: unpack the .dat inside it first"},
        {"a gzip archive", "\x1F\x8B\x08", "a gzip archive: unpack the .dat inside it first"},
        {"text", "Super Game (USA).sfc 9 cbf43926\n", "neither a Logiqx XML DAT nor a clrmamepro DAT"},
        {"XML of another kind", "<?xml version=\"1.0\"?>\n\n<html><body/></html>\n",
         "line 3: XML whose root element is <html>, not a Logiqx DAT's <datafile>"},
        {"a declaration holding an unended comment", "<!<!-->< !-- /msize/> m [game>",
         "line 1: not well-formed XML: "},
        {"an unclosed element", unclosed_rom, "line 5: not well-formed XML: Start-end tags mismatch"},
        {"an unclosed element, CR LF", crlf, "line 5: not well-formed XML: Start-end tags mismatch"},
        {"an unended attribute", "<datafile>\n<game name=\"x/>\n</datafile>\n", "line 2: not well-formed XML: "},
        {"a bad CRC32 in XML",
         "<datafile>\n<game name=\"x\">\n\n<rom name=\"a\" size=\"9\" crc=\"cbf4392g\"/></game></datafile>\n",
         "line 4: ROM \"a\" of \"x\" has a crc that is not 8 hexadecimal digits"},
        {"a short SHA-1 in XML",
         "<datafile><game name=\"x\"><rom name=\"a\" size=\"9\" crc=\"cbf43926\" sha1=\"f7c3\"/></game></datafile>",
         "line 1: ROM \"a\" of \"x\" has a sha1 that is not 40 hexadecimal digits"},
        {"a game without a name in XML", "<datafile>\n<game>\n<rom name=\"a\" size=\"9\" crc=\"1\"/></game></datafile>",
         "line 2: a <game> without a name"},
        {"a size that is no number in clrmamepro", "game (\n name x\n rom ( name a size 9k crc cbf43926 )\n)\n",
         "line 3: ROM \"a\" of \"x\" has a size that is no number"},
        {"a missing parenthesis in clrmamepro",
         "clrmamepro ( name x )\ngame (\n name \"x\"\n rom ( name a size 9 crc cbf43926 )\n", 
         "line 5: the file ends inside a block: a ')' is missing"},
        {"an unended quote in clrmamepro", "game (\n name \"x\n rom ( name a size 9 crc cbf43926 )\n)\n",
         "line 2: a quoted text that does not end on its line"},
        {"a value missing in clrmamepro", "game (\n name x\n rom ( name a size )\n)\n",
         "line 3: \"size\" has no value"},
        {"a game without a name in clrmamepro", "clrmamepro ( )\n\ngame ( rom ( name a size 9 crc 1 ) )\n",
         "line 3: a \"game\" block without a name"},
    };
}

// Small DATs that break a rule the parsers alone would let by: a NUL byte, a text or a game
// past its limit, something after the root, an encoding other than UTF-8.
std::vector<RefusalCase> limit_cases()
{
    // One valid game of each form, each a single line, so the expected line numbers can be counted
    // by eye.
    const std::string game = "<game name=\"g\"><rom name=\"a\" size=\"9\" crc=\"cbf43926\"/></game>\n";
    const std::string cm_game = "game ( name g rom ( name a size 9 crc cbf43926 ) )\n";
    const std::string nul(1, '\0');
    // One byte over kDatTextLimit, which the expected lines give as 4096 bytes.
    const std::string long_text(kDatTextLimit + 1, 'x');
    std::string roms;
    for (uint32_t rom = 0; rom <= kDatRomLimit; ++rom)
        roms += "<rom name=\"r\" size=\"9\" crc=\"" + std::to_string(rom) + "\"/>\n";
    std::string cm_roms;
    for (uint32_t rom = 0; rom <= kDatRomLimit; ++rom)
        cm_roms += " rom ( name r size 9 crc " + std::to_string(rom) + " )\n";
    // NUL bytes are refused wherever they fall, between markup, in a value, before or after the
    // root, or in clrmamepro text. Each case places one on a known line.
    const std::string nul_problem = "a NUL byte, which no text holds";
    return {
        {"a NUL between games", "<datafile>\n" + game + nul + game + "</datafile>\n", "line 3: " + nul_problem},
        {"a NUL in a value", "<datafile>\n" + game + "\n<game name=\"g" + nul + "\"/>\n</datafile>\n",
         "line 4: " + nul_problem},
        {"a NUL after the root", "<datafile>\n" + game + "</datafile>\n\n" + nul, "line 5: " + nul_problem},
        {"a NUL before the root", "<?xml version=\"1.0\"?>\n" + nul + "<datafile/>\n", "line 2: " + nul_problem},
        {"a NUL first", "\n\n" + nul + "<datafile/>\n", "line 3: " + nul_problem},
        {"a NUL between clrmamepro games", cm_game + "\n" + nul + cm_game, "line 3: " + nul_problem},
        {"a NUL in a clrmamepro name", cm_game + "game ( name \"g" + nul + "\" )\n", "line 2: " + nul_problem},
        {"a NUL in a clrmamepro block", cm_game + "game ( name g\n" + nul + " )\n", "line 3: " + nul_problem},
        {"a long game name", "<datafile>\n<game name=\"" + long_text + "\"/>\n</datafile>\n",
         "line 2: a <game> whose name is longer than 4096 bytes"},
        {"a long description",
         "<datafile>\n<game name=\"g\">\n<description>" + long_text + "</description></game>\n</datafile>\n",
         "line 3: a <description> whose text is longer than 4096 bytes"},
        {"a long description in CDATA",
         "<datafile><game name=\"g\"><description>\n<![CDATA[" + long_text + "]]></description></game></datafile>",
         "line 2: a <description> whose text is longer than 4096 bytes"},
        {"a long ROM attribute", "<datafile>\n<game name=\"g\">\n\n<rom name=\"" + long_text + "\"/></game></datafile>",
         "line 4: a <rom> whose name is longer than 4096 bytes"},
        {"a long header name", "<datafile>\n<header>\n<name>" + long_text + "</name></header></datafile>",
         "line 3: a <name> whose text is longer than 4096 bytes"},
        {"too many ROMs", "<datafile>\n<game name=\"g\">\n" + roms + "</game></datafile>",
         "line " + std::to_string(3 + kDatRomLimit) + ": a <game> of more than 1000 ROMs"},
        {"a long clrmamepro name", cm_game + "game (\n name \"" + long_text + "\"\n)\n",
         "line 3: a text longer than 4096 bytes"},
        {"a long clrmamepro word", "clrmamepro ( name " + long_text + " )\n", "line 1: a text longer than 4096 bytes"},
        {"too many clrmamepro ROMs", "game ( name g\n" + cm_roms + ")\n",
         "line " + std::to_string(2 + kDatRomLimit) + ": a \"game\" block of more than 1000 ROMs"},
        {"text after the root", "<datafile>\n" + game + "</datafile>\n<!-- -->\n x\n",
         "line 5: text after </datafile>, where only comments may follow"},
        {"an element after the root", "<datafile>\n" + game + "</datafile>\n" + game,
         "line 4: markup after </datafile>, where only comments may follow"},
        {"text after an empty root", "<datafile/>\n\n</datafile>",
         "line 3: markup after </datafile>, where only comments may follow"},
        {"an unended comment after the root", "<datafile>\n</datafile>\n<!-- \n", "line 4: not well-formed XML"},
        {"UTF-16 little-endian", "\xFF\xFE<\0d\0", "UTF-16 text (little-endian): save it as UTF-8 first"},
        {"UTF-16 big-endian", "\xFE\xFF\0<\0d", "UTF-16 text (big-endian): save it as UTF-8 first"},
        {"UTF-16 without a mark", std::string("<\0?\0x\0", 6), "UTF-16 text (little-endian): save it as UTF-8 first"},
        {"UTF-32 little-endian", std::string("\xFF\xFE\0\0<\0\0\0", 8),
         "UTF-32 text (little-endian): save it as UTF-8 first"},
    };
}

TEST_F(DatFiles, WhatIsNoDatIsRefusedWithTheLineWhere)
{
    // Refusals by format and refusals by limit are checked the same way.
    std::vector<RefusalCase> cases = refusal_cases();
    for (const RefusalCase& c : limit_cases())
        cases.push_back(c);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        DatDatabase database;
        std::string problem;
        // A good file is loaded first so that the refused load has a database to leave alone.
        ASSERT_TRUE(load_dat(write("a.dat", kLogiqxMatch), &database, &problem)) << problem;
        EXPECT_FALSE(load_dat(write("x.dat", c.contents), &database, &problem));
        EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
        // A problem is one line, for the report to print as it stands.
        EXPECT_EQ(problem.find('\n'), std::string::npos);
        // The database is as it was before.
        EXPECT_EQ(database.files.size(), 1u);
        // The refused file must add nothing, not even the entries it read before its fault: the
        // entries and the CRC32 index still hold only a.dat's two.
        EXPECT_EQ(database.entries.size(), 2u);
        EXPECT_EQ(database.by_crc32.size(), 2u);
    }
}

// What stays within the limits is read: texts of exactly the longest length, a game of the most
// ROMs, and after the root what XML allows there.
TEST_F(DatFiles, WhatIsWithinTheLimitsIsRead)
{
    // Exactly kDatTextLimit bytes, one fewer than the refused text above.
    const std::string longest(kDatTextLimit, 'x');
    std::string roms;
    std::string cm_roms;
    // Exactly kDatRomLimit ROMs in each form, one fewer than the refused games.
    for (uint32_t rom = 0; rom < kDatRomLimit; ++rom) {
        roms += "<rom name=\"r\" size=\"9\" crc=\"" + std::to_string(rom) + "\"/>\n";
        cm_roms += " rom ( name r size 9 crc " + std::to_string(rom) + " )\n";
    }
    const struct {
        const char* label;
        std::string dat;
        uint32_t entries;
    } cases[] = {
        {"the longest texts",
         "<datafile><header><name>" + longest + "</name></header><game name=\"" + longest + "\"><description>" +
             longest + "</description><rom name=\"" + longest + "\" size=\"9\" crc=\"1\"/></game></datafile>",
         1},
        {"the most ROMs", "<datafile><game name=\"g\">\n" + roms + "</game></datafile>\n", kDatRomLimit},
        {"comments, instructions and white space after the root",
         "<datafile><game name=\"g\">" + roms.substr(0, roms.find('\n')) +
             "</game></datafile>\n<!-- x -->\r\n<?pi x?>\t \n",
         1},
        {"a comment after an empty root", "<datafile/><!-- x -->", 0},
        {"the longest clrmamepro texts", "clrmamepro ( name " + longest + " )\ngame ( name \"" + longest + "\" )\n", 0},
        {"the most clrmamepro ROMs", "game ( name g\n" + cm_roms + ")\n", kDatRomLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DatDatabase database;
        std::string problem;
        ASSERT_TRUE(load_dat(write("x.dat", c.dat), &database, &problem)) << problem;
        // The clrmamepro game of longest texts has no ROM and the empty root no game, so both
        // count 0 entries.
        EXPECT_EQ(database.files[0].entries, c.entries);
    }
}

// One piece of markup or text far longer than any DAT's is refused where it starts, read only
// a few MiB into, however far it runs; the rest of the file is never read.
TEST_F(DatFiles, OneHugePieceIsRefusedWhereItStarts)
{
    // 64 << 20 is 64 MiB, sixteen times the 4 MiB a piece may take.
    const std::string huge(64 << 20, 'x');
    std::string fields;
    // Short fields repeated to the same length: none of them passes the text limit, so only the
    // size of the whole block can refuse it.
    while (fields.size() < huge.size())
        fields += " year 1994 manufacturer \"Nintendo\"\n";
    const std::string game = "<game name=\"g\"><rom name=\"a\" size=\"9\" crc=\"cbf43926\"/></game>\n";
    const struct {
        const char* label;
        std::string dat;
        std::string problem;
    } cases[] = {
        {"a game's name", "<datafile>\n" + game + "<game name=\"" + huge + "\"/>\n</datafile>\n",
         "line 3: a <game> of more than 4 MiB"},
        {"a description", "<datafile>\n" + game + "<game name=\"g\">\n<description>" + huge + "</description></game>",
         "line 3: a <game> of more than 4 MiB"},
        {"a comment", "<datafile>\n" + game + "\n<!--" + huge + "-->" + game + "</datafile>\n",
         "line 4: markup of more than 4 MiB"},
        // The text starts where the game before it ends.
        {"a text between games", "<datafile>\n" + game + huge + game + "</datafile>\n",
         "line 2: a text of more than 4 MiB"},
        {"a clrmamepro name", "game ( name g )\ngame (\n name \"" + huge + "\" )\n",
         "line 3: a text longer than 4096 bytes"},
        {"a clrmamepro block", "game ( name g )\n\ngame ( name h\n" + fields + ")\n",
         "line 3: a block of more than 4 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DatDatabase database;
        std::string problem;
        EXPECT_FALSE(load_dat(write("x.dat", c.dat), &database, &problem));
        // The whole problem must match, so a huge game name is refused for the piece's 4 MiB
        // before any 4096-byte name limit applies. A clrmamepro quoted name is the exception and
        // meets the text limit first.
        EXPECT_EQ(problem, c.problem);
    }
}

TEST_F(DatFiles, FilesThatAreNoneAreRefused)
{
    DatDatabase database;
    std::string problem;
    // A directory and a missing file are each refused with their own line, and neither adds a file
    // to the database.
    EXPECT_FALSE(load_dat(folder, &database, &problem));
    EXPECT_EQ(problem, "a directory, not a DAT file: name the .dat file inside it");
    EXPECT_FALSE(load_dat(folder + "/missing.dat", &database, &problem));
    EXPECT_EQ(problem, "no such file");
    EXPECT_TRUE(database.files.empty());
}

TEST_F(DatFiles, AFileOverTheLimitIsRefusedUnread)
{
    const std::string path = write("big.dat", kLogiqxMatch);
    const uint64_t size = fs::file_size(path);
    DatDatabase database;
    std::string problem;
    // The optional fourth argument replaces kDatSizeLimit. Size − 1 refuses the file and the exact
    // size reads it, so a file of exactly the limit is allowed.
    EXPECT_FALSE(load_dat(path, &database, &problem, size - 1));
    EXPECT_EQ(problem, std::to_string(size) + " bytes, more than the " + std::to_string(size - 1) +
                           " bytes a DAT file may have");
    EXPECT_TRUE(load_dat(path, &database, &problem, size)) << problem;
    // The default limit is 256 MiB.
    EXPECT_EQ(kDatSizeLimit, 256u << 20);
}

TEST(DatPlaces, FoldersFollowEachSystemsRules)
{
    struct Case {
        DatEnvironment environment;
        std::vector<std::string> folders;
    };
    // Cases whose first field is true take the Windows path: the roaming folder with tavo
    // appended, then the program's own folder as given. The others take $XDG_DATA_HOME with tavo,
    // else HOME/.local/share/tavo. With nothing set, there is no folder. A trailing slash does not
    // double the separator.
    const Case cases[] = {
        {{true, "C:\\Users\\u\\AppData\\Roaming", "", "", "D:\\tavo-0.1.0\\"},
         {"C:\\Users\\u\\AppData\\Roaming\\tavo", "D:\\tavo-0.1.0\\"}},
        {{true, "", "/xdg", "/home/u", "D:\\tavo\\"}, {"D:\\tavo\\"}},
        {{false, "C:\\x", "/home/u/data", "/home/u", "/usr/bin/"}, {"/home/u/data/tavo"}},
        {{false, "", "/home/u/data/", "/home/u", ""}, {"/home/u/data/tavo"}},
        {{false, "", "", "/home/u", ""}, {"/home/u/.local/share/tavo"}},
        // A relative $XDG_DATA_HOME is ignored.
        {{false, "", "data", "/home/u", ""}, {"/home/u/.local/share/tavo"}},
        {{false, "", "", "", ""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dat_folders(c.environment), c.folders) << c.environment.xdg_data_home;
}

// A named file that is no DAT stops the run; one found in a default folder is passed over. The
// virtual host's rules are Windows', so the program's own folder is a default folder.
TEST_F(DatFiles, TheFilesARunReadsAreNamedOrFound)
{
    // With APPDATA unset, the only default folder is the one holding the program path passed
    // below.
    unsetenv("APPDATA");
    const std::string good = write("good.dat", kLogiqxMatch);
    const std::string broken = write("broken.dat", "<datafile><game");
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
        // The program is placed in the scratch folder, so that folder is where DAT files are found
        // when none is named.
        const DatsRead read = load_chosen_dats({c.named, c.none, folder + "/sfc-rom.exe"}, std::nullopt, &database);
        // The named files are listed even when the first one refuses the run, but then neither
        // reaches the database.
        EXPECT_EQ(read.files, c.files);
        ASSERT_EQ(read.passed_over.size(), c.passed_over);
        if (c.passed_over) {
            // A passed-over file's line starts with its path, then the reason.
            EXPECT_EQ(read.passed_over[0].rfind(broken + ": ", 0), 0u) << read.passed_over[0];
        }
        EXPECT_EQ(read.refused.rfind(broken + ": ", 0) == 0, c.refused) << read.refused;
        EXPECT_EQ(database.files.size(), c.databases);
        // The folders looked in are kept only when none was named, for the report to say where DAT files go.
        EXPECT_EQ(database.folders, c.named.empty() && !c.none ? std::vector<std::string>{folder + "/"}
                                                                : std::vector<std::string>{});
    }
}

TEST_F(DatFiles, OnlyDatFilesAreListedSortedFolderByFolder)
{
    // The subfolder is not looked into when folder is listed; its a.dat comes only from naming
    // second itself.
    const std::string second = folder + "/second";
    fs::create_directory(second);
    // A directory named like a DAT must not be listed.
    fs::create_directory(folder + "/folder.dat");
    for (const char* name : {"b.dat", "A.DAT", "notes.txt", "dat", ".dat", "c.dat.zip"})
        write(name, "");
    write("second/a.dat", "");
    // Only regular files ending in .dat are listed, of any case, and not a bare ".dat". Within a
    // folder A.DAT sorts before b.dat. The missing folder is passed over without a fault, and the
    // folders keep the order given.
    EXPECT_EQ(dat_files_in({folder, folder + "/missing", second}),
              (std::vector<std::string>{folder + "/A.DAT", folder + "/b.dat", second + "/a.dat"}));
}

} // namespace

namespace {

// A Logiqx DAT of many games, larger than the pieces the file is read and parsed in, whose
// markup crosses every boundary somewhere: comments and CDATA holding end tags, '>' and both
// quotes in attribute values, games written as one empty element, a long doctype.
std::string many_games(int games, size_t shift)
{
    // The leading comment pads the start by shift bytes, so the pieces' edges fall at other places
    // in the markup on each run. The filler is '.', one past '-', since dashes inside an XML
    // comment would break it.
    std::string dat = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE datafile [ <!ELEMENT datafile ANY> ]>\n"
                      "<!-- " + std::string(shift, '-' + 1) + " -->\n<datafile>\n"
                      "<header><name>Many &amp; more</name><version>7</version></header>\n";
    for (int game = 0; game < games; ++game) {
        char crc[9];
        // The CRC is the game number times a fixed constant, kept to 32 bits and printed as eight
        // lowercase hex digits. The tests recompute it the same way.
        std::snprintf(crc, sizeof crc, "%08x", unsigned(game) * 2654435761u);
        // The decoded name every form must yield. Games of the first three kinds write it with
        // different entities and quotes, which all decode to this same text.
        const std::string name = "Game " + std::to_string(game) + " 'a' > \"b\"";
        switch (game % 4) {
        case 0:
            // The CDATA in the description holds an end tag and a ROM element that must count as
            // text, not markup.
            dat += "\t<game name=\"Game " + std::to_string(game) + " 'a' &gt; &quot;b&quot;\">\n"
                   "\t\t<description><![CDATA[</game> <rom name=\"x\" size=\"1\" crc=\"1\"/>]]></description>\n"
                   "\t\t<rom name=\"r.sfc\" size=\"" + std::to_string(game) + "\" crc=\"" + crc + "\"/>\n\t</game>\n";
            break;
        case 1:
            // Single-quoted attributes with a bare '>' and double quotes inside, a comment holding
            // </game>, and a ROM closed by its own end tag with its attributes in another order.
            dat += "\t<game name='Game " + std::to_string(game) + " &apos;a&apos; > \"b\"'><!-- </game> -->"
                   "<rom crc='" + crc + "' size='" + std::to_string(game) + "' name='r.sfc'></rom></game>\n";
            break;
        case 2:
            // A processing instruction holding </game> before the game, character references for
            // the quotes, and white space before '/>' and inside the end tag.
            dat += "<?tool </game> ?>\t<game name=\"Game " + std::to_string(game) + " 'a' > &#34;b&#x22;\">"
                   "<rom name=\"r.sfc\" size=\"" + std::to_string(game) + "\" crc=\"" + crc + "\" />\n</game >\n";
            break;
        default:
            // A game with no ROM that can be matched, as one empty element.
            dat += "\t<game name=\"nothing\"/>\n";
            break;
        }
    }
    return dat + "</datafile>\n";
}

} // namespace

TEST_F(DatFiles, AnXmlDatLargerThanOnePieceIsReadWhole)
{
    // Every fourth game has no ROM, so the 16000 games give 12000 entries.
    constexpr int kGames = 16000;   // some 1.3 MB: several pieces
    for (const size_t shift : {0, 1, 2, 3, 5, 8, 13, 100, 1000}) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        const std::string dat = many_games(kGames, shift);
        ASSERT_GT(dat.size(), 1000000u);
        DatDatabase database;
        std::string problem;
        ASSERT_TRUE(load_dat(write("many.dat", dat), &database, &problem)) << problem;
        EXPECT_EQ(database.files[0].name, "Many & more");
        EXPECT_EQ(database.files[0].version, "7");
        ASSERT_EQ(database.entries.size(), size_t(kGames / 4 * 3));
        size_t entry = 0;
        for (int game = 0; game < kGames; ++game) {
            // The ROM-less games add no entry, so the index advances only for the other three
            // kinds.
            if (game % 4 == 3)
                continue;
            const DatEntry& found = database.entries[entry++];
            ASSERT_EQ(found.game, "Game " + std::to_string(game) + " 'a' > \"b\"");
            ASSERT_EQ(found.size, uint64_t(game));
            // The same 32-bit product as many_games wrote, so every entry is tied to its own game.
            ASSERT_EQ(found.crc32, uint32_t(unsigned(game) * 2654435761u));
        }
    }
}

// A clrmamepro DAT of several MiB, read a window at a time: its games, their words falling across
// the window's edges wherever the shift puts them, and a fault near its end on its line.
TEST_F(DatFiles, AClrmameproDatLargerThanItsWindowIsReadWhole)
{
    constexpr int kGames = 40000;   // some 3.5 MB
    const auto dat_of = [](size_t shift) {
        // Leading spaces push every later byte along, so a word split at one window edge on one
        // run is whole on another.
        std::string dat = std::string(shift, ' ') + "clrmamepro (\n\tname \"Many\"\n\tversion 7\n)\n";
        for (int game = 0; game < kGames; ++game) {
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", unsigned(game) * 2654435761u);
            dat += "\ngame (\n\tname \"Game " + std::to_string(game) + " (World)\"\n\tyear 1994\n" +
                   "\trom ( name r.sfc size " + std::to_string(game) + " crc " + crc + " )\n)\n";
        }
        return dat;
    };
    for (const size_t shift : {0, 1, 7, 100, 1000}) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        const std::string dat = dat_of(shift);
        ASSERT_GT(dat.size(), 3000000u);
        DatDatabase database;
        std::string problem;
        ASSERT_TRUE(load_dat(write("many.dat", dat), &database, &problem)) << problem;
        EXPECT_EQ(database.files[0].name, "Many");
        EXPECT_EQ(database.files[0].version, "7");
        ASSERT_EQ(database.entries.size(), size_t(kGames));
        for (int game = 0; game < kGames; ++game) {
            const DatEntry& found = database.entries[size_t(game)];
            ASSERT_EQ(found.game, "Game " + std::to_string(game) + " (World)");
            ASSERT_EQ(found.size, uint64_t(game));
            ASSERT_EQ(found.crc32, uint32_t(unsigned(game) * 2654435761u));
        }
    }
    std::string broken = dat_of(0);
    // Game 39001 is near the end of the 40000, past many windows.
    const size_t game = broken.find("name \"Game 39001 ");
    ASSERT_NE(game, std::string::npos);
    // Five characters are replaced by six: the CRC becomes "x" followed by the old eight digits,
    // which is not 8 hex digits.
    broken.replace(broken.find(" crc ", game), 5, " crc x");
    // The match is on the name line, after as many lines as newlines before it; the ROM line is
    // two further on (name, year, rom), hence + 3.
    const size_t line = size_t(std::count(broken.begin(), broken.begin() + std::ptrdiff_t(game), '\n')) + 3;
    DatDatabase database;
    std::string problem;
    EXPECT_FALSE(load_dat(write("broken.dat", broken), &database, &problem));
    EXPECT_EQ(problem, "line " + std::to_string(line) +
                           ": ROM \"r.sfc\" of \"Game 39001 (World)\" has a crc that is not 8 hexadecimal digits");
}

TEST_F(DatFiles, AFaultFarIntoAnXmlDatIsFoundOnItsLine)
{
    const std::string dat = many_games(16000, 0);
    // Each game of the second kind is one line; the fault goes into one near the end.
    const size_t game = dat.find("<game name='Game 15001 ");
    ASSERT_NE(game, std::string::npos);
    // Lines before the game plus one: the line the game, and so its fault, is on.
    const size_t line = size_t(std::count(dat.begin(), dat.begin() + std::ptrdiff_t(game), '\n')) + 1;
    const struct {
        std::string from, to, problem;
    } faults[] = {
        {"<rom crc='", "<rom crc='x",
         "ROM \"r.sfc\" of \"Game 15001 'a' > \"b\"\" has a crc that is not 8 hexadecimal digits"},
        {"></rom></game>", "></rom></gam>", "not well-formed XML: Start-end tags mismatch"},
        {"<rom crc", "<rom <crc", "not well-formed XML: "},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.to);
        std::string broken = dat;
        broken.replace(broken.find(fault.from, game), fault.from.size(), fault.to);
        DatDatabase database;
        std::string problem;
        EXPECT_FALSE(load_dat(write("broken.dat", broken), &database, &problem));
        const std::string expected = "line " + std::to_string(line) + ": " + fault.problem;
        EXPECT_EQ(problem.substr(0, expected.size()), expected) << problem;
        // A fault this far in leaves no entries and no CRC32 index behind, though thousands of
        // games were read before it.
        EXPECT_TRUE(database.entries.empty());
        EXPECT_TRUE(database.by_crc32.empty());
    }
    // The root left open at the end of the file.
    DatDatabase database;
    std::string problem;
    // The 12 characters cut are "</datafile>\n", so the root is never closed. The text still ends
    // in a newline, which makes the empty line after it the last. That line's number equals the
    // count of newlines in the full text.
    EXPECT_FALSE(load_dat(write("open.dat", dat.substr(0, dat.size() - 12)), &database, &problem));
    const std::string expected =
        "line " + std::to_string(std::count(dat.begin(), dat.end(), '\n')) + ": not well-formed XML";
    EXPECT_EQ(problem.substr(0, expected.size()), expected) << problem;
}
