// The ROM layer's suites share these: games laid onto the bus by the virtual reader's boards, and
// the analysis and extraction of such a bus.
#pragma once

#include "bus.h"
#include "header.h"
#include "maps.h"
#include "rom.h"
#include "test_game.h"
#include "verdict.h"

#include <cstdint>
#include <vector>

struct RoundTrip {
    TestGame game;
    uint32_t save_ram_size;
    const char* map;
};

inline std::vector<uint8_t> bus_of(const std::vector<uint8_t>& rom,
                                   const std::vector<uint8_t>& save_ram, BoardKind board)
{
    return board_bus_image(rom, save_ram, board);
}

inline DumpAnalysis analyse(const std::vector<uint8_t>& image, int forced_map, uint32_t forced_size)
{
    Bus bus = bus_of_image(image.data());
    return analyse_dump(bus, forced_map, forced_size);
}

inline std::vector<uint8_t> extracted_rom(const std::vector<uint8_t>& bus,
                                          const DumpAnalysis& analysis)
{
    std::vector<uint8_t> rom(analysis.rom_size);
    Bus image = bus_of_image(bus.data());
    extract_rom(image, memory_maps[analysis.map], analysis.rom_size, rom.data());
    return rom;
}

// Games of every board, sizes that are and are not powers of two, with and without battery RAM.
inline const RoundTrip round_trips[] = {
    {.game = {.board = BoardKind::LoRom, .size = 512 * KiB, .map_byte = 0x20},
     .save_ram_size = 0, .map = "LoROM"},
    {.game = {.board = BoardKind::LoRom, .size = 1536 * KiB, .map_byte = 0x30,
              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "LOROM ONE AND A HALF",
              .seed = 2}, .save_ram_size = 8 * KiB, .map = "LoROM"},
    {.game = {.board = BoardKind::LoRom, .size = 4 * MiB, .map_byte = 0x20,
              .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "LOROM FULL",
              .seed = 3}, .save_ram_size = 32 * KiB, .map = "LoROM"},
    {.game = {.board = BoardKind::LoRom, .size = 2560 * KiB, .map_byte = 0x20,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "LOROM TWO AND A HALF",
              .seed = 4}, .save_ram_size = 0, .map = "LoROM"},
    {.game = {.board = BoardKind::HiRom, .size = 1 * MiB, .map_byte = 0x21,
              .cartridge_type = 0x02, .ram_size_byte = 0x01, .title = "HIROM",
              .seed = 5}, .save_ram_size = 2 * KiB, .map = "HiROM"},
    {.game = {.board = BoardKind::HiRom, .size = 3 * MiB, .map_byte = 0x31,
              .cartridge_type = 0x02, .ram_size_byte = 0x05, .title = "HIROM THREE",
              .seed = 6}, .save_ram_size = 32 * KiB, .map = "HiROM"},
    {.game = {.board = BoardKind::HiRom, .size = 2560 * KiB, .map_byte = 0x21,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "HIROM TWO AND A HALF",
              .seed = 7}, .save_ram_size = 0, .map = "HiROM"},
    {.game = {.board = BoardKind::ExHiRom, .size = 6 * MiB, .map_byte = 0x35,
              .cartridge_type = 0x02, .ram_size_byte = 0x03, .title = "EXHIROM SIX",
              .seed = 8}, .save_ram_size = 8 * KiB, .map = "ExHiROM"},
    {.game = {.board = BoardKind::ExHiRom, .size = 5 * MiB, .map_byte = 0x25,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "EXHIROM FIVE",
              .seed = 9}, .save_ram_size = 0, .map = "ExHiROM"},
    {.game = {.board = BoardKind::ExHiRom, .size = 8 * MiB - 128 * KiB, .map_byte = 0x25,
              .cartridge_type = 0x00, .ram_size_byte = 0x00, .title = "EXHIROM ALMOST EIGHT",
              .seed = 10}, .save_ram_size = 0, .map = "ExHiROM"},
};
