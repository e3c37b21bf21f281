// sfc-rom's report rendered from analyses made by hand: doc/programs.md's example line by line, the
// lines that change with the verdict, the sizes and the files, what a read straight from the
// reader showed, the JSON object of a written and of an unwritten run, and JSON strings that stay
// valid UTF-8 whatever bytes a name holds.
#include "report.h"

#include "report_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts two hex digits into each output byte, so hex must hold at least 2 * length digits.
// std::stoi parses each pair in base 16 and throws on a pair that starts with no hex digit.
void set_bytes(const char* hex, uint8_t* out, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

// doc/programs.md's example: SUPER GAME, a fast HiROM of 3 MiB whose header states 4 MiB, 8 KiB of
// battery RAM, verified, named by its map byte with every piece of evidence on the bus.
struct Example {
    DumpAnalysis analysis{};
    RomHashes hashes{};
    WrittenFiles written{"SUPER GAME.sfc", "SUPER GAME.srm", ""};

    // Builds the analysis that a verified HiROM read would leave: header fields, evidence for the
    // chosen map, and fixed hashes. Each case below builds a fresh Example and changes only what
    // it tests.
    Example()
    {
        RomHeader& header = analysis.header;
        std::memset(header.title, ' ', sizeof header.title);
        std::memcpy(header.title, "SUPER GAME", 10);
        header.map_byte = 0x31;
        header.cartridge_type = 0x02;
        header.rom_size_byte = 12;   // 4 MiB
        header.ram_size_byte = 3;    // 8 KiB
        header.region = 0x01;
        header.version = 0;
        // The checksum and complement sum to 0xFFFF (0xD258 + 0x2DA7), so they pair. The
        // complement case below breaks this pairing by setting 0x0000.
        header.checksum = 0xD258;
        header.complement = 0x2DA7;
        // Runs only after every header field is set, because the judgement is computed from them.
        // A case that edits the header afterwards must call it again.
        analysis.judgement = judge_header(header);
        analysis.map = map_for_name("HiROM");
        // Evidence is kept per map, so it can only be filled in once the map index is known.
        MapEvidence& evidence = analysis.evidence[analysis.map];
        evidence.header_copy = evidence.mirrors_agree = evidence.kept_apart = true;
        evidence.named_by_header = evidence.weighed_in_full = true;
        evidence.checksum_fits = evidence.size_fits = true;
        evidence.real_size = 3 * MiB;
        evidence.checksum = 0xD258;
        // Limit, with 4 MiB answered, means the ROM answered across the map's whole reach. This is
        // what the example's "fills the banks the map reaches" Board line rests on.
        evidence.ended_by = RomEnd::Limit;
        evidence.answered = 4 * MiB;
        // rom_size is the value the "real" figure on the ROM size line comes from; the header's 4
        // MiB comes from rom_size_byte.
        analysis.rom_size = 3 * MiB;
        analysis.checksum = 0xD258;
        analysis.save_ram_size = 8 * KiB;
        analysis.verdict = DumpVerdict::Verified;
        // The hashes are fixed values, not computed from any ROM; the report only prints them.
        hashes.crc32 = 0x4f732b21;
        set_bytes("6dcc549ed378646e951b90d2222c0498c8230de9", hashes.sha1, sizeof hashes.sha1);
        set_bytes("0549b4ce0cb7e8e9c65c1137bf70408b52c9c7ed16346ede24d5ad5b79f8fa16", hashes.sha256,
                  sizeof hashes.sha256);
    }
};

// With no read check (nullptr), the Evidence line falls back to a single uncompared read. Long
// lines wrap under the label column with two extra spaces of indent.
TEST(Report, TextIsTheReadmesExample)
{
    const Example example;
    EXPECT_EQ(report_text(example.analysis, example.hashes, example.written, nullptr),
              "Title      SUPER GAME\n"
              "Map        HiROM, fast ROM\n"
              "           the map byte 0x31 names it; the bus shows: checksum fits, header\n"
              "             copy in place, size fits the header, mirrors agree, distinct ROM\n"
              "             where it should be\n"
              "ROM size   header 4 MiB, real 3 MiB (3145728 bytes)\n"
              "Board      HiROM: the ROM fills the banks the map reaches\n"
              "Save RAM   8 KiB, battery-backed\n"
              "Region     North America (0x01)\n"
              "Version    1.0\n"
              "Checksum   stated 0xD258, computed 0xD258: verified\n"
              "Evidence   checksum fits; a single read, not compared\n"
              "CRC32      4f732b21\n"
              "SHA-1      6dcc549ed378646e951b90d2222c0498c8230de9\n"
              "SHA-256    0549b4ce0cb7e8e9c65c1137bf70408b52c9c7ed16346ede24d5ad5b79f8fa16\n"
              "Written    SUPER GAME.sfc, SUPER GAME.srm\n");
}

// Whether text holds the line wanted, whole or broken for the report's width.
bool holds_line(const std::string& text, const std::string& wanted)
{
    // Each line of report_lines' output must equal the wanted text exactly; a part of a line does
    // not count.
    std::istringstream lines(report_lines(text));
    for (std::string line; std::getline(lines, line);)
        if (line == wanted)
            return true;
    return false;
}

// Each case edits a fresh Example, so no change leaks into the next case.
TEST(Report, TextLinesFollowTheAnalysis)
{
    const struct Case {
        const char* what;
        void (*change)(Example&);
        const char* line;   // a whole line the text must hold
    } cases[] = {
        {"a mismatch", [](Example& e) { e.analysis.verdict = DumpVerdict::ChecksumMismatch;
                                        e.analysis.checksum = 0x1234; },
         "Checksum   stated 0xD258, computed 0x1234: MISMATCH"},
        {"a mismatch says the files were written", [](Example& e) {
             // Only the verdict changes here; the computed checksum still equals the stated one,
             // so the note must follow the verdict rather than the numbers.
             e.analysis.verdict = DumpVerdict::ChecksumMismatch; },
         "           The files were written all the same: some genuine games carry a"},
        {"a complement that does not pair", [](Example& e) {
             e.analysis.header.complement = 0x0000;
             // The judgement is recomputed because the constructor judged the header while it
             // still held the pairing complement.
             e.analysis.judgement = judge_header(e.analysis.header); },
         "Checksum   stated 0xD258 (its complement 0x0000 does not pair with it), computed 0xD258: "
         "verified"},
        {"a board that leaves banks undecoded", [](Example& e) {
             // The HiROM ROM starts at bank C0. 3 MiB is 0x300000 bytes, or 0x30 banks, so the
             // last byte that answers is EF:FFFF, the point the Board line names.
             e.analysis.evidence[e.analysis.map].ended_by = RomEnd::OpenBus;
             e.analysis.evidence[e.analysis.map].answered = 3 * MiB; },
         "Board      HiROM, partly decoded: ROM only up to EF:FFFF (3 MiB of the 4 MiB the map "
         "reaches); beyond, nothing answers (the open bus)"},
        {"the erased rest of a flash part", [](Example& e) {
             // In the same way, 1 MiB from C0 covers 0x10 banks, ending at CF:FFFF.
             e.analysis.rom_size = 1 * MiB;
             e.analysis.evidence[e.analysis.map].ended_by = RomEnd::Blank;
             e.analysis.evidence[e.analysis.map].answered = 1 * MiB; },
         "Board      HiROM, ROM only up to CF:FFFF (1 MiB of the 4 MiB the map reaches); beyond, one "
         "value in each sector (erased flash beyond 1 MiB, an undecoded range pulled high or low, or "
         "chip registers)"},
        {"a size in doubt", [](Example& e) {
             e.analysis.verdict = DumpVerdict::SizeInDoubt;
             // The problem text is printed as it stands after the Size doubt label.
             e.analysis.problem = "the checksum fits 3145728 bytes and 2621440 bytes alike"; },
         "Size doubt the checksum fits 3145728 bytes and 2621440 bytes alike"},
        {"a size in doubt is not verified", [](Example& e) {
             // With no problem text set, the verdict alone has to turn the Checksum line into not
             // verified.
             e.analysis.verdict = DumpVerdict::SizeInDoubt; },
         "Checksum   stated 0xD258, computed 0xD258: fits two sizes: not verified"},
        {"no battery RAM", [](Example& e) { e.analysis.save_ram_size = 0; e.written.save_path.clear(); },
         "Save RAM   none"},
        {"no battery RAM, one file", [](Example& e) { e.written.save_path.clear(); },
         "Written    SUPER GAME.sfc"},
        {"a picture, the last of the files", [](Example& e) { e.written.picture_path = "SUPER GAME.svg"; },
         "Written    SUPER GAME.sfc, SUPER GAME.srm, SUPER GAME.svg"},
        {"a picture and no battery RAM", [](Example& e) { e.written.save_path.clear();
                                                          e.written.picture_path = "bus.svg"; },
         "Written    SUPER GAME.sfc, bus.svg"},
        {"a size from --size, in bytes", [](Example& e) { e.analysis.rom_size = 3 * MiB + 1;
                                                          // A forced size that is no whole KiB is printed in
                                                          // bytes: 3 MiB + 1 gives 3145729, and "from --size"
                                                          // is added.
                                                          e.analysis.size_forced = true; },
         "ROM size   header 4 MiB, real 3145729 bytes (3145729 bytes, from --size)"},
        {"a size of quarter MiBs, a header of no plausible size", [](Example& e) {
             // 1536 KiB prints as 1.5 MiB. A size byte of 0x20 gives no plausible size, so the
             // header's size reads unknown.
             e.analysis.rom_size = 1536 * KiB;
             e.analysis.header.rom_size_byte = 0x20; },
         "ROM size   header unknown, real 1.5 MiB (1572864 bytes)"},
        {"a size in KiB", [](Example& e) { e.analysis.rom_size = 1600 * KiB; },
         "ROM size   header 4 MiB, real 1600 KiB (1638400 bytes)"},
        {"slow LoROM", [](Example& e) { e.analysis.header.map_byte = 0x20;
                                        // The evidence is reset so that only header_copy holds.
                                        // Map byte 0x20 is a slow map, so the Map line ends
                                        // without ", fast ROM".
                                        e.analysis.map = map_for_name("LoROM");
                                        e.analysis.evidence[e.analysis.map] = MapEvidence{};
                                        e.analysis.evidence[e.analysis.map].header_copy = true; },
         "Map        LoROM"},
        {"a region and a version", [](Example& e) { e.analysis.header.region = 0x00;
                                                    e.analysis.header.version = 2; },
         "Region     Japan (0x00)"},
    };
    // Cases run in order under their own trace, so a failure names the case whose line is missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Example example;
        c.change(example);
        const std::string text = report_text(example.analysis, example.hashes, example.written, nullptr);
        EXPECT_TRUE(holds_line(text, c.line)) << text;
    }
}

// A read straight from the reader: 1.25 MiB served in five seconds, three bytes mended at two
// places, data line D3 flipped, the addresses sharing A15 high and A1 low. Pins are the cartridge
// edge's: D3 on 22, A15 on 40, A1 on 16.
ReadCheck mended_check()
{
    // 1280 KiB in 5000 ms gives the 256 KiB/s that the Read line reports. Two reads make the
    // compared-reads wording the default, and cases reset or raise that count.
    ReadCheck check;
    check.bytes_served = 1280 * KiB;
    check.milliseconds = 5000;
    check.reads = 2;
    check.unsteady_bytes = 3;
    // A range of length 2 prints as a span, 00:8000-00:8001; a range of length 1 prints one
    // address, 01:8123.
    check.unsteady_ranges = {{0x008000, 2}, {0x018123, 1}};
    check.unsteady_range_count = 2;
    // Each line is given as a letter, a line number and the cartridge edge pin.
    check.flipped_lines = {{'D', 3, 22}};
    check.address_lines_high = {{'A', 15, 40}};
    check.address_lines_low = {{'A', 1, 16}};
    return check;
}

TEST(Report, ReadStraightFromTheReaderSaysWhatItTookAndWhichContactsToClean)
{
    const struct Case {
        const char* what;
        void (*change)(Example&, ReadCheck&);
        const char* line;   // a whole line the text must hold
    } cases[] = {
        {"read once, verified", [](Example&, ReadCheck& c) { c = ReadCheck{}; c.bytes_served = 1280 * KiB;
                                                              c.milliseconds = 5000; },
         "Read       1.25 MiB served by the reader in 5.00 s (256 KiB/s)"},
        {"read once, verified, in words", [](Example&, ReadCheck& c) { c = ReadCheck{}; },
         "Checksum   stated 0xD258, computed 0xD258: verified"},
        {"read twice", [](Example&, ReadCheck&) {},
         "Read       1.25 MiB served by the reader in 5.00 s (256 KiB/s), every byte of the ROM read twice "
         "and compared"},
        {"two reads are the evidence", [](Example&, ReadCheck&) {},
         "Evidence   two reads of every byte agree and the checksum fits"},
        {"three reads are the evidence", [](Example&, ReadCheck& c) { c.reads = 3; },
         "Evidence   three reads of every byte agree and the checksum fits"},
        {"one read is the least evidence", [](Example&, ReadCheck& c) { c.reads = 1; },
         "Evidence   checksum fits; a single read, not compared"},
        {"mended", [](Example&, ReadCheck&) {},
         "Checksum   stated 0xD258, computed 0xD258: verified after mending 3 bytes that read unsteadily"},
        {"where", [](Example&, ReadCheck&) {}, "Unsteady   3 bytes read differently in 00:8000-00:8001, 01:8123"},
        {"the data lines", [](Example&, ReadCheck&) {}, "           data lines flipped: D3 (pin 22)"},
        {"the address lines", [](Example&, ReadCheck&) {},
         "           address lines the addresses share: high A15 (pin 40); low A1 (pin 16)"},
        {"only low address lines", [](Example&, ReadCheck& c) { c.address_lines_high.clear();
                                                               // A23 is appended after A1, and the low list prints
                                                               // in that order.
                                                               c.address_lines_low.push_back({'A', 23, 48}); },
         "           address lines the addresses share: low A1 (pin 16), A23 (pin 48)"},
        {"no address line shared", [](Example&, ReadCheck& c) { c.address_lines_high.clear();
                                                               c.address_lines_low.clear(); },
         "           no address line stands out"},
        {"reads from the wrong address", [](Example&, ReadCheck& c) { c.address_lines_high.clear();
                                                                     c.address_lines_low.clear();
                                                                     c.address_lines_wrong = {{'A', 3, 14}}; },
         "           address line A3 (pin 14) sends reads astray: odd reads hold the byte at the address with "
         "it flipped"},
        {"every data line", [](Example&, ReadCheck& c) {
             c.flipped_lines.clear();
             // This gives pins 19 to 22 for D0 to D3 and 50 to 53 for D4 to D7. With all eight
             // lines flipped, the names collapse into "all eight data lines".
             for (uint8_t line = 0; line < 8; ++line)
                 c.flipped_lines.push_back({'D', line, uint8_t(line < 4 ? 19 + line : 46 + line)}); },
         "           data lines flipped: all eight data lines"},
        {"what to do", [](Example&, ReadCheck&) {},
         "           clean those contacts on the cartridge and in the reader"},
        {"many places", [](Example&, ReadCheck& c) {
             // Twenty places are more than the line lists: sixteen are printed and the remaining
             // four are counted as "4 more".
             c.unsteady_ranges.clear();
             for (uint32_t bank = 0; bank < 20; ++bank)
                 c.unsteady_ranges.push_back({bank << 16 | 0x8000, 1});
             c.unsteady_bytes = 20;
             c.unsteady_range_count = 20; },
         "Unsteady   20 bytes read differently in 00:8000, 01:8000, 02:8000, 03:8000, 04:8000, 05:8000, "
         "06:8000, 07:8000, 08:8000, 09:8000, 0A:8000, 0B:8000, 0C:8000, 0D:8000, 0E:8000, 0F:8000 and 4 more"},
        {"more places than the record lists", [](Example&, ReadCheck& c) {
             // The counts are raised while the record still lists only the two ranges from
             // mended_check.
             c.unsteady_bytes = 5000;
             c.unsteady_range_count = 4000; },
         "Unsteady   5000 bytes read differently in 00:8000-00:8001, 01:8123 and 3984 more"},
        {"the reads agree on a checksum that fails", [](Example& e, ReadCheck& c) {
             // With three reads and no unsteady bytes, the mismatch is blamed on the cartridge's
             // own checksum rather than on the reads.
             c = ReadCheck{}; c.reads = 3;
             e.analysis.verdict = DumpVerdict::ChecksumMismatch; e.analysis.checksum = 0x1234; },
         "Checksum   stated 0xD258, computed 0x1234: the reads agree; the cartridge's own checksum does "
         "not match it"},
        {"unsettled bytes", [](Example& e, ReadCheck& c) {
             // Unsettled addresses print as bank:offset in the order given.
             c.unsettled = {0x008000, 0x018123};
             c.unsettled_bytes = 2;
             e.analysis.verdict = DumpVerdict::ChecksumMismatch; },
         "Unsettled  2 bytes found no value three reads ahead in 11 reads: 00:8000, 01:8123"},
        {"more unsettled bytes than the record lists", [](Example&, ReadCheck& c) {
             c.unsettled = {0x008000, 0x018123};
             c.unsettled_bytes = 3000; },
         "Unsettled  3000 bytes found no value three reads ahead in 11 reads: 00:8000, 01:8123 and 2984 more"},
        {"unsettled bytes under a checksum that fits are no proof", [](Example&, ReadCheck& c) {
             // Even with a checksum that fits, a single unsettled byte makes the result not
             // verified.
             c.unsettled = {0x008000};
             c.unsettled_bytes = 1; },
         "Checksum   stated 0xD258, computed 0xD258: fits the most frequent values, but 1 bytes never "
         "settled: not verified"},
        {"unsettled bytes are a mismatch", [](Example& e, ReadCheck& c) {
             c.unsettled = {0x008000, 0x018123};
             c.unsettled_bytes = 2;
             // Once the computed checksum differs, the plain MISMATCH wording is used even though
             // bytes never settled.
             e.analysis.verdict = DumpVerdict::ChecksumMismatch; e.analysis.checksum = 0x1234; },
         "Checksum   stated 0xD258, computed 0x1234: MISMATCH"},
        {"unsettled bytes: what to do", [](Example&, ReadCheck& c) { c.unsettled = {0x008000};
                                                                    c.unsettled_bytes = 1; },
         "           The files hold each one's most frequent value; clean the contacts and"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Example example;
        // Every case starts from the mended read and changes only what it names.
        ReadCheck check = mended_check();
        c.change(example, check);
        const std::string text = report_text(example.analysis, example.hashes, example.written, &check);
        EXPECT_TRUE(holds_line(text, c.line)) << text;
    }
}

TEST(Report, JsonOfAReadStraightFromTheReader)
{
    Example example;
    ReadCheck check = mended_check();
    check.unsettled = {0x7E0000};
    check.unsettled_bytes = 1200;
    // The read check is passed and the status is 1. The read object has to close the JSON, so only
    // the object's tail is compared.
    const std::string json = report_json(example.analysis, example.hashes, example.written, &check, 1);
    const std::string read =
        ",\"read\":{\"verdict\":\"fits the most frequent values, but 1200 bytes never settled: not verified\","
        "\"bytes_served\":1310720,\"milliseconds\":5000,"
        "\"rom_reads\":2,\"unsteady_bytes\":3,\"unsteady_range_count\":2,"
        "\"unsteady_ranges\":[\"00:8000-00:8001\",\"01:8123\"],"
        "\"flipped_data_lines\":[{\"line\":\"D3\",\"pin\":22}],"
        "\"address_lines_wrong_address\":[],\"address_lines_high\":[{\"line\":\"A15\",\"pin\":40}],"
        "\"address_lines_low\":[{\"line\":\"A1\",\"pin\":16}],\"unsettled_bytes\":1200,"
        "\"unsettled\":[\"7E:0000\"]}}\n";
    // This guards the substr below: if json were shorter, the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(json.size(), read.size());
    EXPECT_EQ(json.substr(json.size() - read.size()), read) << json;
    // Bytes that never settled leave no evidence to rest on.
    EXPECT_NE(json.find(",\"evidence\":null,"), std::string::npos) << json;
    // A dump file's report carries no read, and rests on one.
    const std::string dump = report_json(example.analysis, example.hashes, example.written, nullptr, 0);
    EXPECT_EQ(dump.find("\"read\""), std::string::npos);
    EXPECT_NE(dump.find(",\"evidence\":\"checksum fits; a single read, not compared\","), std::string::npos) << dump;
}

// Every line within an 80-column console, the longest ones (the map's evidence, many unsteady
// places, the contacts to clean) broken under the label column.
TEST(Report, EveryTextLineFitsAConsole)
{
    // This builds the widest case: twenty two-byte unsteady places and an address line that sends
    // reads astray, each adding long lines.
    Example example;
    ReadCheck check = mended_check();
    check.unsteady_ranges.clear();
    for (uint32_t bank = 0; bank < 20; ++bank)
        check.unsteady_ranges.push_back({bank << 16 | 0x8000, 2});
    check.unsteady_range_count = 20;
    check.address_lines_wrong = {{'A', 3, 14}};
    const std::string text = report_text(example.analysis, example.hashes, example.written, &check);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Columns are counted per UTF-8 sequence. getline has already dropped the newline, so the
        // limit is 79.
        size_t columns = 0;
        for (size_t at = 0; at < line.size(); at += utf8_sequence(line, at).length)
            ++columns;
        EXPECT_LE(columns, 79u) << line;
    }
}

// A known-good dump is the strongest evidence, whatever the checksum says: the report names it
// and its database, says the checksum does not fit, and does not tell the user to dump again.
TEST(Report, KnownGoodDumpOutweighsTheChecksum)
{
    Example example;
    // The verdict is a checksum mismatch while the database answers known_good, so the database's
    // answer has to outweigh it.
    example.analysis.verdict = DumpVerdict::ChecksumMismatch;
    example.written.database = {{{"snes.dat", "SNES", "20261215", 2}}, "Super Game (USA), in SNES 20261215",
                                "known_good", "Super Game (USA)"};
    const std::string text = report_text(example.analysis, example.hashes, example.written, nullptr);
    EXPECT_NE(text.find("\nDatabase   Super Game (USA), in SNES 20261215\n"
                        "           read snes.dat (2 entries)\n"
                        "Evidence   verified: the known-good dump Super Game (USA); its own checksum\n"
                        "             does not fit, as some games ship\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("dump again"), std::string::npos) << text;
    // With status 0, the database object must carry its answer, text, known-good name and each
    // file with its entry count.
    const std::string json = report_json(example.analysis, example.hashes, example.written, nullptr, 0);
    EXPECT_NE(json.find(",\"database\":{\"answer\":\"known_good\",\"text\":\"Super Game (USA), in SNES 20261215\","
                        "\"known_good\":\"Super Game (USA)\",\"files\":[{\"path\":\"snes.dat\",\"name\":\"SNES\","
                        "\"version\":\"20261215\",\"entries\":2}]},"),
              std::string::npos)
        << json;

    // Absent from the database: the checksum's word stands.
    example.written.database.answer = "absent";
    example.written.database.known_good.clear();
    EXPECT_NE(report_text(example.analysis, example.hashes, example.written, nullptr).find("dump again"),
              std::string::npos);
}

// No DAT read from the folders looked in: one line, and the JSON object's array, say where DAT
// files go; a run that looked nowhere (--dat given, or --no-dat) says nothing of them.
TEST(Report, WithNoDatReadTheReportSaysWhereTheyGo)
{
    const struct {
        std::vector<std::string> folders;
        const char* line;   // nullptr: no Database line
        const char* json;
    } cases[] = {
        {{"/home/u/.local/share/tavo"}, "\nDatabase   none read; DAT files (*.dat) go in /home/u/.local/share/tavo\n",
         ",\"database\":null,\"dat_folders\":[\"/home/u/.local/share/tavo\"],"},
        {{"C:\\Users\\u\\AppData\\Roaming\\tavo", "D:\\tavo\\"},
         "\nDatabase   none read; DAT files (*.dat) go in C:\\Users\\u\\AppData\\Roaming\\tavo or D:\\tavo\\\n",
         ",\"database\":null,\"dat_folders\":[\"C:\\\\Users\\\\u\\\\AppData\\\\Roaming\\\\tavo\",\"D:\\\\tavo\\\\\"],"},
        {{}, nullptr, ",\"database\":null,\"crc32\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folders.empty() ? "none looked in" : c.folders[0]);
        Example example;
        example.written.database.folders = c.folders;
        // The text goes through report_lines so that the Database line, with its folders, can be
        // matched whole.
        const std::string text = report_lines(report_text(example.analysis, example.hashes, example.written, nullptr));
        if (c.line)
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("\nDatabase"), std::string::npos) << text;
        // In the JSON, each backslash in a Windows folder is doubled.
        const std::string json = report_json(example.analysis, example.hashes, example.written, nullptr, 0);
        EXPECT_NE(json.find(c.json), std::string::npos) << json;
    }
}

TEST(Report, JsonHoldsEveryFieldOnOneLine)
{
    Example example;
    // The expected numbers are the example's values in decimal: map byte 0x31 is 49, 0xD258 is
    // 53848, 0x2DA7 is 11687, and 4 MiB is 4194304.
    EXPECT_EQ(report_json(example.analysis, example.hashes, example.written, nullptr, 0),
              "{\"status\":0,\"title\":\"SUPER GAME\",\"map\":\"HiROM\",\"fast_rom\":true,"
              "\"map_byte\":49,\"map_reason\":\"the map byte 0x31 names it; the bus shows: checksum "
              "fits, header copy in place, size fits the header, mirrors agree, distinct ROM where it "
              "should be\",\"rom_size_header\":4194304,\"rom_size\":3145728,"
              "\"board\":\"HiROM: the ROM fills the banks the map reaches\",\"save_ram_size\":8192,"
              "\"region\":\"North America\",\"region_code\":1,\"version\":\"1.0\","
              "\"checksum_stated\":53848,\"checksum_complement\":11687,\"checksum_computed\":53848,"
              "\"checksum_verified\":true,\"evidence\":\"checksum fits; a single read, not compared\","
              "\"database\":null,\"crc32\":\"4f732b21\","
              "\"sha1\":\"6dcc549ed378646e951b90d2222c0498c8230de9\","
              "\"sha256\":\"0549b4ce0cb7e8e9c65c1137bf70408b52c9c7ed16346ede24d5ad5b79f8fa16\","
              "\"rom_file\":\"SUPER GAME.sfc\",\"save_file\":\"SUPER GAME.srm\",\"picture_file\":null}\n");

    // The status argument, not the verdict, must open the object. The mismatch shows only as
    // checksum_verified false, and the cleared save path becomes null.
    example.analysis.verdict = DumpVerdict::ChecksumMismatch;
    example.written.save_path.clear();
    const std::string json = report_json(example.analysis, example.hashes, example.written, nullptr, 1);
    EXPECT_EQ(json.rfind("{\"status\":1,", 0), 0u) << json;
    EXPECT_NE(json.find(",\"checksum_verified\":false,"), std::string::npos) << json;
    EXPECT_NE(json.find(",\"save_file\":null,"), std::string::npos) << json;

    // Quotes in a file name are escaped with a backslash in the JSON.
    example.written.picture_path = "bus \"1\".svg";
    EXPECT_NE(report_json(example.analysis, example.hashes, example.written, nullptr, 1)
                  .find(",\"picture_file\":\"bus \\\"1\\\".svg\"}\n"),
              std::string::npos);
}

// A stuck contact is named with its pin and level in the text, the JSON, and a refusal's JSON.
TEST(Report, AStuckDataLineIsNamedWithItsPin)
{
    Example example;
    // Each stuck line is given as a line with its pin, then the level it reads in every byte.
    example.analysis.stuck_lines = {{{'D', 5, 51}, 0}, {{'D', 7, 53}, 1}};
    const std::string text = report_text(example.analysis, example.hashes, example.written, nullptr);
    EXPECT_TRUE(holds_line(text, "Stuck      D5 (pin 51) reads 0 in every byte, D7 (pin 53) reads 1 in every byte: "
                                 "clean the contacts")) << text;
    const std::string lines = ",\"stuck_data_lines\":[{\"line\":\"D5\",\"pin\":51,\"level\":0},"
                              "{\"line\":\"D7\",\"pin\":53,\"level\":1}]";
    EXPECT_NE(report_json(example.analysis, example.hashes, example.written, nullptr, 1).find(lines + "}\n"),
              std::string::npos);
    // A refusal's JSON takes its stuck lines from the analysis, placed after the error and before
    // the closing brace.
    EXPECT_EQ(unwritten_json(3, "no plausible cartridge header", &example.analysis),
              "{\"status\":3,\"error\":\"no plausible cartridge header\"" + lines + "}\n");
}

TEST(Report, JsonOfARunThatWroteNothing)
{
    // Without an analysis, only the status and the error are written.
    EXPECT_EQ(unwritten_json(2, "unknown option --bogus", nullptr),
              "{\"status\":2,\"error\":\"unknown option --bogus\"}\n");
    Example banked;
    // This overwrites the ten bytes SUPER GAME held. The padding spaces that follow are trimmed,
    // so the title is BANKED.
    std::memcpy(banked.analysis.header.title, "BANKED    ", 10);
    banked.analysis.chip = "SA-1";
    banked.analysis.verdict = DumpVerdict::Banked;
    EXPECT_EQ(unwritten_json(4, "an SA-1 chip", &banked.analysis),
              "{\"status\":4,\"error\":\"an SA-1 chip\",\"title\":\"BANKED\",\"chip\":\"SA-1\"}\n");
}

// RFC 8259's escapes, and the Unicode Standard's practice for ill-formed UTF-8: one U+FFFD for
// each maximal subpart (the last case is its chapter 3's example).
TEST(Report, JsonStringsAreEscapedAndValidUtf8)
{
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"SUPER GAME", "\"SUPER GAME\""},
        {"SAY \"HI\" \\ NOW", "\"SAY \\\"HI\\\" \\\\ NOW\""},
        {"tab\there\nline\x1F\x7F", "\"tab\\u0009here\\u000aline\\u001f\\u007f\""},
        {"/ stays", "\"/ stays\""},
        {"\xEF\xBD\xB6\xEF\xBE\x9E", "\"\xEF\xBD\xB6\xEF\xBE\x9E\""},            // ｶﾞ
        {"\xF0\x9F\x8E\xAE.sfc", "\"\xF0\x9F\x8E\xAE.sfc\""},                    // U+1F3AE
        {"\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xc2.sfc",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.sfc\""},
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d\""},
    };
    for (const auto& c : cases) {
        // PrintToString shows the input's raw bytes in the trace, which the console could not show
        // as text.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(json_string(c.text), c.json);
    }
    EXPECT_EQ(json_string(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

} // namespace
