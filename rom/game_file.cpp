// A game file judged on its own bytes, as emulators load it: the copier's header some files carry
// dropped, the header found where a map puts it, and the checksum over the whole game.
#include "game_file.h"

#include "header.h"
#include "maps.h"
#include "extraction.h"

namespace {

int checks_passed(const HeaderJudgement& judgement)
{
    return int(judgement.title_printable) + int(judgement.map_known) + int(judgement.rom_size_plausible) +
           int(judgement.ram_size_plausible) + int(judgement.region_known) + int(judgement.checksum_pair) +
           int(judgement.reset_in_rom);
}

} // namespace

GameBytes game_of_file(uint8_t* file, uint32_t size)
{
    if (size % 1024 == kCopierHeader)
        return {file + kCopierHeader, size - kCopierHeader, true};
    return {file, size, false};
}

bool game_file_size(uint64_t size)
{
    const uint64_t game = size % 1024 == kCopierHeader ? size - kCopierHeader : size;
    return game % 1024 == 0 && game >= kSmallestGame && game <= kMaxRomSize;
}

GameJudgement judge_game(const uint8_t* rom, uint32_t size)
{
    GameJudgement game{};
    game.map = -1;
    // A header counts only where the map it names puts it, as a game file holds it: a LoROM header
    // at 0xFFC0 is where a dump of the bus shows it, not where a game file of it would.
    int best = -1;
    for (int m = 0; m < kMapCount; ++m) {
        const uint32_t place = memory_maps[m].header_offset;
        if (place + kHeaderExtent - 0x10 > size)
            continue;
        const RomHeader header = header_of_bytes(rom + place - 0x10);
        const HeaderJudgement judgement = judge_header(header);
        if (!header_plausible(judgement) || map_for_header(header) != m || checks_passed(judgement) <= best)
            continue;
        best = checks_passed(judgement);
        game.header = header;
        game.judgement = judgement;
        game.map = m;
    }
    game.checksum = rom_checksum(rom, size);
    if (game.map < 0)
        return game;
    game.checksum_fits = game.judgement.checksum_pair && game.checksum == game.header.checksum;
    game.save_ram_size = save_ram_size(game.header);
    return game;
}
