// The flash parts sfc-flash knows, as one table with named fields, and the sectors a game needs.
// Reproduction boards wire their part in byte mode, and the unlock cycles go to 0xAAA and 0x555 as
// the reader's erase sends them.
#include "flash.h"

namespace {

// Boot blocks of the 8 and 16 Mbit parts: 16, 8, 8 and 32 KiB at the bottom, or the other way
// round at the top; the 32 and 64 Mbit parts have eight of 8 KiB.
constexpr SectorRun kBootBottom[] = {{16 * KiB, 1}, {8 * KiB, 2}, {32 * KiB, 1}};

} // namespace

// How to read a row: maker and its code, the device code in byte mode, the part, its size, its
// sectors from offset 0 up, and whether it takes unlock bypass.
const FlashPart flash_parts[] = {
    // x8 parts, uniform 64 KiB sectors.
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xA4, .name = "Am29F040B", .size = 512 * KiB,
     .sectors = {{64 * KiB, 8}}, .unlock_bypass = false},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xD5, .name = "Am29F080B", .size = 1 * MiB,
     .sectors = {{64 * KiB, 16}}, .unlock_bypass = false},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xC8, .name = "Am29LV017D", .size = 2 * MiB,
     .sectors = {{64 * KiB, 32}}, .unlock_bypass = true},
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0xA3, .name = "MX29LV033C", .size = 4 * MiB,
     .sectors = {{64 * KiB, 64}}, .unlock_bypass = true},
    // x8/x16 parts with boot sectors.
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xDA, .name = "Am29LV800BT", .size = 1 * MiB,
     .sectors = {{64 * KiB, 15}, {32 * KiB, 1}, {8 * KiB, 2}, {16 * KiB, 1}}, .unlock_bypass = true},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0x5B, .name = "Am29LV800BB", .size = 1 * MiB,
     .sectors = {kBootBottom[0], kBootBottom[1], kBootBottom[2], {64 * KiB, 15}}, .unlock_bypass = true},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xC4, .name = "Am29LV160DT", .size = 2 * MiB,
     .sectors = {{64 * KiB, 31}, {32 * KiB, 1}, {8 * KiB, 2}, {16 * KiB, 1}}, .unlock_bypass = true},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0x49, .name = "Am29LV160DB", .size = 2 * MiB,
     .sectors = {kBootBottom[0], kBootBottom[1], kBootBottom[2], {64 * KiB, 31}}, .unlock_bypass = true},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xF6, .name = "Am29LV320DT", .size = 4 * MiB,
     .sectors = {{64 * KiB, 63}, {8 * KiB, 8}}, .unlock_bypass = true},
    {.maker = "AMD", .maker_code = 0x01, .device_code = 0xF9, .name = "Am29LV320DB", .size = 4 * MiB,
     .sectors = {{8 * KiB, 8}, {64 * KiB, 63}}, .unlock_bypass = true},
    {.maker = "Fujitsu", .maker_code = 0x04, .device_code = 0xC4, .name = "MBM29LV160TE", .size = 2 * MiB,
     .sectors = {{64 * KiB, 31}, {32 * KiB, 1}, {8 * KiB, 2}, {16 * KiB, 1}}, .unlock_bypass = true},
    {.maker = "Fujitsu", .maker_code = 0x04, .device_code = 0x49, .name = "MBM29LV160BE", .size = 2 * MiB,
     .sectors = {kBootBottom[0], kBootBottom[1], kBootBottom[2], {64 * KiB, 31}}, .unlock_bypass = true},
    {.maker = "ST", .maker_code = 0x20, .device_code = 0xC4, .name = "M29W160ET", .size = 2 * MiB,
     .sectors = {{64 * KiB, 31}, {32 * KiB, 1}, {8 * KiB, 2}, {16 * KiB, 1}}, .unlock_bypass = true},
    {.maker = "ST", .maker_code = 0x20, .device_code = 0x49, .name = "M29W160EB", .size = 2 * MiB,
     .sectors = {kBootBottom[0], kBootBottom[1], kBootBottom[2], {64 * KiB, 31}}, .unlock_bypass = true},
    // Macronix's parts share AMD's device codes; without unlock bypass, each byte takes the full
    // four cycles.
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0xC4, .name = "MX29LV160CT", .size = 2 * MiB,
     .sectors = {{64 * KiB, 31}, {32 * KiB, 1}, {8 * KiB, 2}, {16 * KiB, 1}}, .unlock_bypass = false},
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0x49, .name = "MX29LV160CB", .size = 2 * MiB,
     .sectors = {kBootBottom[0], kBootBottom[1], kBootBottom[2], {64 * KiB, 31}}, .unlock_bypass = false},
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0xA7, .name = "MX29LV320CT", .size = 4 * MiB,
     .sectors = {{64 * KiB, 63}, {8 * KiB, 8}}, .unlock_bypass = false},
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0xA8, .name = "MX29LV320CB", .size = 4 * MiB,
     .sectors = {{8 * KiB, 8}, {64 * KiB, 63}}, .unlock_bypass = false},
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0xC9, .name = "MX29LV640ET", .size = 8 * MiB,
     .sectors = {{64 * KiB, 127}, {8 * KiB, 8}}, .unlock_bypass = false},
    {.maker = "Macronix", .maker_code = 0xC2, .device_code = 0xCB, .name = "MX29LV640EB", .size = 8 * MiB,
     .sectors = {{8 * KiB, 8}, {64 * KiB, 127}}, .unlock_bypass = false},
};

const int flash_part_count = int(sizeof flash_parts / sizeof flash_parts[0]);

const FlashPart* find_flash_part(uint8_t maker_code, uint8_t device_code)
{
    for (int i = 0; i < flash_part_count; ++i)
        if (flash_parts[i].maker_code == maker_code && flash_parts[i].device_code == device_code)
            return &flash_parts[i];
    return nullptr;
}

std::vector<FlashSector> sectors_below(const FlashPart& part, uint32_t size)
{
    std::vector<FlashSector> sectors;
    uint32_t first = 0;
    for (const SectorRun& run : part.sectors) {
        for (uint32_t i = 0; i < run.count && first < size; ++i) {
            sectors.push_back({first, run.size});
            first += run.size;
        }
    }
    return sectors;
}

bool flash_wiring(int map)
{
    return map >= 0 && memory_maps[map].chip == kNoMode && memory_maps[map].mode != kNoMode;
}
