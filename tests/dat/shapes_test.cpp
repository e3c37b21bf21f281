// DATs in the shapes collectors download them in, written small here: the preservation groups'
// clrmamepro and Logiqx files with their md5 and serial fields, game ids and statuses, a list of
// re-released games that gives a CRC32 alone, MAME's machines; each with LF and with CR LF.
#include "dat.h"
#include "dat_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A clrmamepro file as the preservation groups publish it: a header of several fields, hashes
// in capitals, an md5 and a quoted serial beside the ones read, a game of two ROMs.
constexpr char kClrmameproFull[] =
    "clrmamepro (\n"
    "\tname \"Nintendo - Super Nintendo Entertainment System\"\n"
    "\tdescription \"Nintendo - Super Nintendo Entertainment System\"\n"
    "\tversion 20261215-000000\n"
    "\tauthor \"a, b, c\"\n"
    "\thomepage No-Intro\n"
    "\turl \"https://www.no-intro.org\"\n"
    ")\n"
    "\n"
    "game (\n"
    "\tname \"Other Game (Europe)\"\n"
    "\tdescription \"Other Game (Europe)\"\n"
    "\trom ( name \"Other Game (Europe).sfc\" size 9 crc 12345678 md5 0123456789ABCDEF0123456789ABCDEF "
    "sha1 0123456789ABCDEF0123456789ABCDEF01234567 serial \"SNSP-XX-EUR\" )\n"
    ")\n"
    "\n"
    "game (\n"
    "\tname \"Super Game (USA)\"\n"
    "\tdescription \"Super Game (USA)\"\n"
    "\tserial \"SNS-XX-USA\"\n"
    "\trom ( name \"Super Game (USA).sfc\" size 9 crc CBF43926 md5 25F9E794323B453885F5181F1B624D0B "
    "sha1 F7C3BC1D808E04732ADF679965CCC34CA7AE3441 serial \"SNS-XX-USA\" )\n"
    "\trom ( name \"Super Game (USA).txt\" size 12 crc 0BADF00D )\n"
    ")\n";

// A list of re-released games in the clrmamepro form that gives each ROM's CRC32 and nothing else.
constexpr char kClrmameproCrc32[] =
    "clrmamepro (\n"
    "\tname \"Re-releases\"\n"
    "\tversion 3\n"
    ")\n"
    "\n"
    "game (\n"
    "\tname \"Another Game (Virtual Console)\"\n"
    "\trom ( name \"X.smc\" crc 1239A386 )\n"
    ")\n"
    "\n"
    "game (\n"
    "\tname \"Super Game (Virtual Console)\"\n"
    "\trom ( name \"Super Game.smc\" crc cbf43926 )\n"
    ")\n";

// A Logiqx file as the preservation groups publish it: a header with an id and a clrmamepro
// element, games with ids and clones, ROMs with md5, status and serial.
constexpr char kLogiqxFull[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n"
    "\t<header>\n"
    "\t\t<id>49</id>\n"
    "\t\t<name>Nintendo - Super Nintendo Entertainment System</name>\n"
    "\t\t<description>Nintendo - Super Nintendo Entertainment System</description>\n"
    "\t\t<version>20261215-000000</version>\n"
    "\t\t<author>a, b, c</author>\n"
    "\t\t<homepage>No-Intro</homepage>\n"
    "\t\t<url>https://www.no-intro.org</url>\n"
    "\t\t<clrmamepro forcenodump=\"required\"/>\n"
    "\t</header>\n"
    "\t<game name=\"Super Game (USA)\" id=\"0001\">\n"
    "\t\t<description>Super Game (USA)</description>\n"
    "\t\t<rom name=\"Super Game (USA).sfc\" size=\"9\" crc=\"cbf43926\" md5=\"25f9e794323b453885f5181f1b624d0b\" "
    "sha1=\"" CHECK_SHA1 "\" sha256=\"" CHECK_SHA256 "\" status=\"verified\" serial=\"SNS-XX-USA\"/>\n"
    "\t</game>\n"
    "\t<game name=\"Super Game (USA) (Rev 1)\" id=\"0002\" cloneofid=\"0001\">\n"
    "\t\t<description>Super Game (USA) (Rev 1)</description>\n"
    "\t\t<rom name=\"Super Game (USA) (Rev 1).sfc\" size=\"9\" crc=\"12345678\" "
    "sha1=\"0123456789abcdef0123456789abcdef01234567\" serial=\"SNS-XX-USA-1\"/>\n"
    "\t</game>\n"
    "\t<game name=\"Lost Game (Japan)\" id=\"0003\">\n"
    "\t\t<description>Lost Game (Japan)</description>\n"
    "\t\t<rom name=\"Lost Game (Japan).sfc\" size=\"9\" status=\"nodump\"/>\n"
    "\t</game>\n"
    "</datafile>\n";

// The same list of re-releases in the Logiqx form: no size, no SHA-1.
constexpr char kLogiqxCrc32[] =
    "<?xml version=\"1.0\"?>\n"
    "<datafile>\n"
    "\t<header><name>Re-releases</name><version>3</version></header>\n"
    "\t<game name=\"Super Game (Virtual Console)\"><rom name=\"Super Game.smc\" crc=\"CBF43926\"/></game>\n"
    "</datafile>\n";

// MAME's list of machines: the build, a machine with a ROM that was never dumped, device and
// sample references, and a clone.
constexpr char kMameMachines[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE mame [\n"
    "<!ELEMENT mame (machine+)>\n"
    "\t<!ATTLIST mame build CDATA #IMPLIED>\n"
    "]>\n"
    "\n"
    "<mame build=\"0.261 (mame0261)\" debug=\"no\" mameconfig=\"10\">\n"
    "\t<machine name=\"sgame\" sourcefile=\"nintendo/snesb.cpp\">\n"
    "\t\t<description>Super Game (bootleg)</description>\n"
    "\t\t<year>1994</year>\n"
    "\t\t<manufacturer>bootleg</manufacturer>\n"
    "\t\t<rom name=\"sg.u1\" size=\"9\" crc=\"cbf43926\" sha1=\"" CHECK_SHA1 "\" region=\"user3\" offset=\"0\"/>\n"
    "\t\t<rom name=\"sg.u2\" size=\"32768\" status=\"nodump\" region=\"user6\" offset=\"0\"/>\n"
    "\t\t<device_ref name=\"spc700\"/>\n"
    "\t\t<driver status=\"imperfect\" emulation=\"good\" savestate=\"unsupported\"/>\n"
    "\t</machine>\n"
    "\t<machine name=\"sgamea\" sourcefile=\"nintendo/snesb.cpp\" cloneof=\"sgame\" romof=\"sgame\">\n"
    "\t\t<description>Super Game (bootleg, set 2)</description>\n"
    "\t\t<rom name=\"sga.u1\" size=\"9\" crc=\"12345678\" sha1=\"0123456789abcdef0123456789abcdef01234567\" "
    "region=\"user3\" offset=\"0\"/>\n"
    "\t</machine>\n"
    "</mame>\n";

// The Logiqx form with <machine> where <game> stood, as newer tools write it.
constexpr char kLogiqxMachines[] =
    "<?xml version=\"1.0\"?>\n"
    "<datafile>\n"
    "\t<header><name>Arcade</name><version>0.261</version></header>\n"
    "\t<machine name=\"sgame\"><description>Super Game</description>"
    "<rom name=\"sg.u1\" size=\"9\" crc=\"cbf43926\" sha1=\"" CHECK_SHA1 "\"/></machine>\n"
    "</datafile>\n";

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(DatShapes, EachLoadsAndAnswersForTheCheckRom)
{
    const struct {
        const char* label;
        const char* dat;
        const char* name;
        const char* version;
        uint32_t entries;    // the ROMs that can be matched: never one without a CRC32
        DatAnswer answer;
        const char* game;
    } cases[] = {
        {"clrmamepro with sizes, md5 and serials", kClrmameproFull, "Nintendo - Super Nintendo Entertainment System",
         "20261215-000000", 3, DatAnswer::known_good, "Super Game (USA)"},
        {"clrmamepro of CRC32s alone", kClrmameproCrc32, "Re-releases", "3", 2, DatAnswer::crc32_only,
         "Super Game (Virtual Console)"},
        {"Logiqx with ids, statuses and serials", kLogiqxFull, "Nintendo - Super Nintendo Entertainment System",
         "20261215-000000", 2, DatAnswer::known_good, "Super Game (USA)"},
        {"Logiqx of CRC32s alone", kLogiqxCrc32, "Re-releases", "3", 1, DatAnswer::crc32_only,
         "Super Game (Virtual Console)"},
        {"MAME's machines", kMameMachines, "", "", 2, DatAnswer::known_good, "sgame"},
        {"Logiqx of machines", kLogiqxMachines, "Arcade", "0.261", 1, DatAnswer::known_good, "sgame"},
    };
    const std::string path = testing::TempDir() + "shapes_test.dat";
    const RomHashes hashes = hash_rom(reinterpret_cast<const uint8_t*>(kCheckRom), 9);
    for (const auto& c : cases) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (crlf ? ", CR LF" : ""));
            std::ofstream(path, std::ios::binary) << (crlf ? with_crlf(c.dat) : std::string(c.dat));
            DatDatabase database;
            std::string problem;
            ASSERT_TRUE(load_dat(path, &database, &problem)) << problem;
            EXPECT_EQ(database.files[0].name, c.name);
            EXPECT_EQ(database.files[0].version, c.version);
            EXPECT_EQ(database.files[0].entries, c.entries);
            const DatMatch match = match_dat(database, 9, hashes);
            EXPECT_EQ(match.answer, c.answer);
            ASSERT_NE(match.entry, nullptr);
            EXPECT_EQ(match.entry->game, c.game);
            // Only an entry with a hash stronger than a CRC32 vouches for the ROM.
            const DatabaseVerdict verdict = database_verdict(database, 9, hashes);
            EXPECT_EQ(verdict.known_good, c.answer == DatAnswer::known_good ? c.game : "");
            // A CRC32 that none lists finds nothing.
            RomHashes other = hashes;
            other.crc32 ^= 0x80;
            EXPECT_EQ(match_dat(database, 9, other).answer, DatAnswer::absent);
        }
    }
    std::remove(path.c_str());
}

// An entry that lists no size answers for a ROM of any size; one that does, for its own only.
TEST(DatShapes, AnEntryWithoutASizeMatchesAnySize)
{
    const std::string path = testing::TempDir() + "shapes_test_sizes.dat";
    std::ofstream(path, std::ios::binary) << kClrmameproCrc32;
    const RomHashes hashes = hash_rom(reinterpret_cast<const uint8_t*>(kCheckRom), 9);
    for (const uint64_t size : {uint64_t(9), uint64_t(1) << 20, uint64_t(6) << 20}) {
        SCOPED_TRACE(size);
        for (const bool for_the_rom : {false, true}) {
            DatDatabase database;
            if (for_the_rom)
                database.wanted = DatWanted{size, hashes.crc32};
            std::string problem;
            ASSERT_TRUE(load_dat(path, &database, &problem)) << problem;
            EXPECT_EQ(match_dat(database, size, hashes).answer, DatAnswer::crc32_only);
            EXPECT_FALSE(database.entries.empty());
        }
    }
    std::remove(path.c_str());
}

} // namespace
