// DAT files that hold, or nearly hold, one small ROM, shared by the DAT suite and the Windows
// program that loads them under Wine.
#pragma once

// The ROM is the nine bytes "123456789", whose CRC32 (CBF43926), SHA-1 and SHA-256 are the
// published check values of those algorithms.
constexpr char kCheckRom[] = "123456789";
#define CHECK_CRC32 "CBF43926"
#define CHECK_SHA1 "f7c3bc1d808e04732adf679965ccc34ca7ae3441"
#define CHECK_SHA256 "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"
#define WRONG_SHA1 "f7c3bc1d808e04732adf679965ccc34ca7ae3440"

// A Logiqx DAT with its doctype, an entry in another game first, the ROM's attributes in an
// unusual order, and a name with character references, entities and UTF-8 text.
constexpr char kLogiqxMatch[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n"
    "\t<header>\n"
    "\t\t<name>Nintendo - Super Nintendo &amp; Co</name>\n"
    "\t\t<version>20261215-000000</version>\n"
    "\t</header>\n"
    "\t<game name=\"Other Game (Europe)\">\n"
    "\t\t<description>Other Game (Europe)</description>\n"
    "\t\t<rom name=\"Other Game (Europe).sfc\" size=\"9\" crc=\"12345678\"/>\n"
    "\t</game>\n"
    "\t<game name=\"Pok&#xE9;mon &amp; Friends &apos;98 (\xE6\x97\xA5\xE6\x9C\xAC) (Rev 1)\">\n"
    "\t\t<description>Pok&#233;mon</description>\n"
    "\t\t<rom sha256=\"" CHECK_SHA256 "\" crc=\"" CHECK_CRC32 "\" status=\"verified\" sha1=\""
    CHECK_SHA1 "\" size=\"9\" name=\"Pok&#xE9;mon.sfc\" md5=\"25f9e794323b453885f5181f1b624d0b\"/>\n"
    "\t</game>\n"
    "</datafile>\n";

// The game's name as the DAT above means it.
constexpr char kLogiqxGame[] = "Pok\xC3\xA9mon & Friends '98 (\xE6\x97\xA5\xE6\x9C\xAC) (Rev 1)";

// The same ROM in the clrmamepro form, its name in UTF-8 as the form writes it.
constexpr char kClrmameproMatch[] =
    "clrmamepro (\n"
    "\tname \"Nintendo - Super Nintendo Entertainment System\"\n"
    "\tdescription \"Nintendo - Super Nintendo Entertainment System\"\n"
    "\tversion 20261215\n"
    ")\n"
    "\n"
    "game (\n"
    "\tname \"Other Game (Europe)\"\n"
    "\trom ( name \"Other Game (Europe).sfc\" size 9 crc 12345678 )\n"
    ")\n"
    "\n"
    "game (\n"
    "\tname \"Caf\xC3\xA9 Game (Japan) (Rev 1)\"\n"
    "\tdescription \"Caf\xC3\xA9 Game (Japan) (Rev 1)\"\n"
    "\trom ( name \"Caf\xC3\xA9 Game (Japan) (Rev 1).sfc\" size 9 crc cbf43926 md5 "
    "25F9E794323B453885F5181F1B624D0B sha1 " CHECK_SHA1 " )\n"
    ")\n";

constexpr char kClrmameproGame[] = "Caf\xC3\xA9 Game (Japan) (Rev 1)";
