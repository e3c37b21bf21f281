// The cartridge's internal header: read from the bus or a game file's bytes, judged as
// established tools judge it, and what it states (sizes, title, region, banking chip).
#pragma once

#include "bus.h"

#include <cstdint>
#include <string>

constexpr uint32_t kHeaderAddress = 0x00FFC0;   // every map shows the internal header here
constexpr uint32_t kHeaderAndVectors = 0x40;    // the header and the vectors after it

constexpr uint32_t kMaxSaveRamSize = 0x20000;   // the largest battery RAM a header can state

// The header at bus 00:FFC0-FFDF, the reset vector at 00:FFFC and the two bytes of the extended
// header (00:FFB0-FFBF) that name coprocessor boards' RAM and custom chips.
struct RomHeader {
    uint8_t title[21];
    uint8_t map_byte;             // bit 4: fast ROM; low nibble: map mode
    uint8_t cartridge_type;       // low nibble: RAM, battery, coprocessor; high: which coprocessor
    uint8_t rom_size_byte;        // 1 KiB << n
    uint8_t ram_size_byte;        // none when 0, else 1 KiB << n
    uint8_t region;
    uint8_t developer;            // 0x33: the extended header is present
    uint8_t version;
    uint16_t complement;
    uint16_t checksum;
    uint16_t reset_vector;
    uint8_t expansion_ram_byte;   // extended header: a coprocessor board's RAM, 1 KiB << n
    uint8_t chip_subtype;         // extended header: which custom chip a type F? names
};

RomHeader read_header(Bus& bus);

// The header from its bytes as a game file holds them: extended points at the extended header,
// 0x10 bytes before the header, and kHeaderExtent bytes from there on are read.
constexpr uint32_t kHeaderExtent = 0x50;
RomHeader header_of_bytes(const uint8_t* extended);

// The checks established tools make of a header.
struct HeaderJudgement {
    bool title_printable;      // ASCII or JIS X 0201 katakana, padded with spaces or zeros
    bool map_known;            // a map mode byte some cartridge uses
    bool rom_size_plausible;   // 32 KiB to 8 MiB
    bool ram_size_plausible;   // none to 128 KiB
    bool region_known;
    bool checksum_pair;        // checksum + complement == 0xFFFF
    bool reset_in_rom;         // the reset vector points at 0x8000 or above
};

HeaderJudgement judge_header(const RomHeader& header);

// The checks a header fails, in words ("reset vector below 0x8000, unknown region"); empty when
// it passes them all.
std::string header_problems(const HeaderJudgement& judgement);

// A header to go by: the reset vector in ROM and at least four of the six other checks.
bool header_plausible(const HeaderJudgement& judgement);

// The ROM size the header states, 0 when its byte is implausible.
uint32_t header_rom_size(const RomHeader& header);

// The size of the battery-backed RAM: 0 unless the cartridge type says battery and a size is
// stated (in the extended header for coprocessor boards that state it there).
uint32_t save_ram_size(const RomHeader& header);

// Why save_ram_size gives 0, in words: no battery in the cartridge type, or a RAM size byte that
// gives no size ("the cartridge has no battery RAM (type 0x00)").
std::string no_save_ram_text(const RomHeader& header);

// The title as UTF-8 (katakana as half-width forms, any other unprintable byte as '?'),
// without its padding.
std::string title_text(const RomHeader& header);

// "North America", "Japan", ...; "unknown" outside the codes in use.
const char* region_name(uint8_t region);

// The chip that shows the ROM to the bus only part at a time, so that a dump of the bus cannot
// hold the whole game ("S-DD1" beyond 4 MiB, "SPC7110"), or nullptr: SA-1 and S-DD1 boards show
// up to 4 MiB at power-on, read through their own maps.
const char* banking_chip(const RomHeader& header);
