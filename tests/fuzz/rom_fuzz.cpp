// libFuzzer target for the ROM layer's header, map and size code. The input, tiled over the
// whole bus, is a dump: its first 64 bytes are also laid where each map puts the header, two
// more bytes may force a map and a size, and whatever the analysis accepts is extracted.
#include "bus.h"
#include "header.h"
#include "maps.h"
#include "report.h"
#include "rom.h"
#include "save_ram.h"
#include "verdict.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

uint8_t bus[kBusSize];
uint8_t rom[kMaxRomSize];
uint8_t save_ram[kMaxSaveRamSize];

void tile(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at < kBusSize; at += size)
        std::memcpy(bus + at, data, at + size <= kBusSize ? size : kBusSize - at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    tile(data, size);
    if (size >= kHeaderAndVectors)
        for (uint32_t address : {0x00FFC0u, 0x40FFC0u, 0x80FFC0u, 0xC0FFC0u})
            std::memcpy(bus + address, data, kHeaderAndVectors);
    const int forced_map = size > 0x40 ? int(data[0x40] % (kMapCount + 1)) - 1 : -1;
    uint32_t forced_size = 0;
    if (size > 0x43 && data[0x41] & 1)
        forced_size = (uint32_t(data[0x42]) << 8 | uint32_t(data[0x43]) << 16) % kMaxRomSize + 1;

    Bus image = bus_of_image(bus);
    const DumpAnalysis analysis = analyse_dump(image, forced_map, forced_size);
    file_name_for_title(title_text(analysis.header), ".sfc");
    if (analysis.verdict == DumpVerdict::NotADump || analysis.verdict == DumpVerdict::Banked)
        return 0;
    map_reason(analysis);
    const MemoryMap& map = memory_maps[analysis.map];
    // A size in doubt is written at either size, as a known-good dump settles it.
    if (analysis.verdict == DumpVerdict::SizeInDoubt)
        extract_rom(image, map, analysis.other_rom_size, rom);
    extract_rom(image, map, analysis.rom_size, rom);
    extract_save_ram(image, map, analysis.save_ram_size, save_ram);
    return 0;
}
