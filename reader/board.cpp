// The cartridge boards behind the virtual reader: how a LoROM, HiROM or ExHiROM board answers on
// the connector for every address, written from the boards' wiring and kept apart from rom/.
#include "model.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// LoROM: A15 does not reach the ROM, so each bank holds 32 KiB of it in its upper half; banks
// 40-7D and C0-FF show that half again in their lower half, except where the battery RAM sits.
BoardAnswer lorom_answer(uint32_t bank, uint32_t offset, bool has_ram)
{
    const uint32_t rom_address = (bank & 0x7F) * 0x8000 + (offset & 0x7FFF);
    if (bank == 0x7E || bank == 0x7F)   // the console's work RAM: no cartridge answers there
        return {BoardAnswer::OpenBus, 0};
    if (offset >= 0x8000)
        return {BoardAnswer::Rom, rom_address};
    if (has_ram && (bank & 0x7F) >= 0x70)
        return {BoardAnswer::SaveRam, (bank & 0x0F) * 0x8000 + offset};
    if ((bank & 0x7F) >= 0x40)
        return {BoardAnswer::Rom, rom_address};
    return {BoardAnswer::OpenBus, 0};
}

// The 8 KiB battery RAM window at 6000-7FFF of a group of 32 banks, the bank's low bits
// selecting larger RAMs' pages.
BoardAnswer ram_window(uint32_t bank, uint32_t offset, bool has_ram)
{
    if (has_ram && offset >= 0x6000 && offset < 0x8000)
        return {BoardAnswer::SaveRam, (bank & 0x1F) * 0x2000 + (offset - 0x6000)};
    return {BoardAnswer::OpenBus, 0};
}

// HiROM: the ROM's address lines follow the bus one to one, whole banks at 40-7D and C0-FF, the
// upper halves again at 00-3F and 80-BF; the battery RAM at 20-3F and A0-BF, 6000-7FFF.
BoardAnswer hirom_answer(uint32_t bank, uint32_t offset, bool has_ram)
{
    if (bank == 0x7E || bank == 0x7F)
        return {BoardAnswer::OpenBus, 0};
    if (bank & 0x40 || offset >= 0x8000)
        return {BoardAnswer::Rom, (bank & 0x3F) * 0x10000 + offset};
    if ((bank & 0x7F) >= 0x20)
        return ram_window(bank, offset, has_ram);
    return {BoardAnswer::OpenBus, 0};
}

// ExHiROM: as HiROM, with the bus's A23 inverted onto ROM address line 22, so banks C0-FF (and
// 80-BF) show the first 4 MiB and banks 40-7D (and 00-3F) the next; the RAM at 80-BF, 6000-7FFF.
BoardAnswer exhirom_answer(uint32_t bank, uint32_t offset, bool has_ram)
{
    if (bank == 0x7E || bank == 0x7F)
        return {BoardAnswer::OpenBus, 0};
    const uint32_t upper = bank & 0x80 ? 0 : 0x400000;
    if (bank & 0x40 || offset >= 0x8000)
        return {BoardAnswer::Rom, upper + (bank & 0x3F) * 0x10000 + offset};
    if (bank & 0x80)
        return ram_window(bank, offset, has_ram);
    return {BoardAnswer::OpenBus, 0};
}

} // namespace

// ExHiROM's last 128 KiB would lie in banks 7E-7F, which are the console's own work RAM, so the
// demo program stops short of them. Its battery RAM is reached through banks A0-BF, which
// ExHiROM boards (80-BF) and emulators that place it at 20-3F and A0-BF agree on.
const Board board_rows[] = {
    {.name = "lorom", .answer = lorom_answer, .rom_reach = 0x400000, .map_byte = 0x20,
     .header_offset = 0x7FC0, .rom_bank = 0x80, .rom_start = 0x8000, .ram_bank = 0x70,
     .ram_start = 0x0000, .ram_bank_pages = 128, .demo_rom_reach = 0x400000},
    {.name = "hirom", .answer = hirom_answer, .rom_reach = 0x400000, .map_byte = 0x21,
     .header_offset = 0xFFC0, .rom_bank = 0xC0, .rom_start = 0x0000, .ram_bank = 0x20,
     .ram_start = 0x6000, .ram_bank_pages = 32, .demo_rom_reach = 0x400000},
    {.name = "exhirom", .answer = exhirom_answer, .rom_reach = 0x800000, .map_byte = 0x25,
     .header_offset = 0x40FFC0, .rom_bank = 0xC0, .rom_start = 0x0000, .ram_bank = 0xA0,
     .ram_start = 0x6000, .ram_bank_pages = 32, .demo_rom_reach = 0x7E0000},
};

const std::span<const Board> boards = board_rows;

namespace {

BoardAnswer board_answer(BoardKind kind, uint32_t address, bool has_ram)
{
    return board_of(kind).answer(address >> 16, address & 0xFFFF, has_ram);
}

// Which byte of a chip (or of chips side by side) of size bytes answers at a linear address. A
// board decodes only the address lines its memory needs: a power-of-two size repeats; any other
// size is a largest power-of-two part followed by the rest, and the rest repeats to fill up the
// part's size again.
uint32_t chip_offset(uint32_t address, uint32_t size)
{
    uint32_t base = 0;
    address %= std::bit_ceil(size);
    while (address >= size) {
        const uint32_t part = std::bit_floor(size);
        address = (address - part) % std::bit_ceil(size - part);
        base += part;
        size -= part;
    }
    return base + address;
}

// Copies count bytes of a chip's decoded space from address first on, all within one 256-byte
// block of it. In a chip of a whole number of blocks every part, and so every mirror, starts on
// a block.
void copy_from_chip(uint8_t* out, const std::vector<uint8_t>& chip, uint32_t first, uint32_t count)
{
    const auto size = uint32_t(chip.size());
    if (size % 0x100 == 0) {
        std::memcpy(out, &chip[chip_offset(first, size)], count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = chip[chip_offset(first + i, size)];
}

} // namespace

const Board& board_of(BoardKind kind)
{
    return boards[size_t(kind)];
}

bool board_kind_from_name(const char* name, BoardKind* kind)
{
    for (size_t i = 0; i < boards.size(); ++i) {
        if (std::strcmp(name, boards[i].name) == 0) {
            *kind = BoardKind(i);
            return true;
        }
    }
    return false;
}

const char* board_kind_name(BoardKind kind)
{
    return board_of(kind).name;
}

std::vector<uint8_t> board_bus_image(const std::vector<uint8_t>& rom,
                                     const std::vector<uint8_t>& save_ram, BoardKind kind)
{
    std::vector<uint8_t> bus(kCartridgeSize);
    const bool has_ram = !save_ram.empty();
    // Every window and mirror of these boards starts on a 256-byte boundary.
    for (uint32_t block = 0; block < kCartridgeSize; block += 0x100) {
        const BoardAnswer answer = board_answer(kind, block, has_ram);
        if (answer.chip == BoardAnswer::Rom && !rom.empty())
            copy_from_chip(&bus[block], rom, answer.address, 0x100);
        else if (answer.chip == BoardAnswer::SaveRam)
            copy_from_chip(&bus[block], save_ram, answer.address, 0x100);
        else   // an unanswered read sees the address's high byte
            std::memset(&bus[block], uint8_t(block >> 8), 0x100);
    }
    return bus;
}

void reader_load_game(CartReader& reader, const std::vector<uint8_t>& rom,
                      const std::vector<uint8_t>& save_ram, BoardKind kind)
{
    reader_load(reader, board_bus_image(rom, save_ram, kind));
    reader.board = kind;
    reader.save_ram = save_ram;
}

bool board_write_byte(CartReader& reader, uint32_t address, uint8_t value)
{
    if (reader.save_ram.empty())
        return false;
    const BoardAnswer answer = board_answer(reader.board, address % kCartridgeSize, true);
    if (answer.chip != BoardAnswer::SaveRam)
        return false;
    reader.save_ram[chip_offset(answer.address, uint32_t(reader.save_ram.size()))] = value;
    return true;
}

namespace {

// Lets chip, the board's ROM or its RAM, show in bytes just copied from cartridge memory at
// address. The chips' windows start on 256-byte blocks of the bus, so a block answers as one.
void overlay_chip(const CartReader& reader, BoardAnswer::Chip which, const std::vector<uint8_t>& chip,
                  uint8_t* bytes, size_t length, uint32_t address)
{
    for (size_t done = 0; done < length;) {
        const uint32_t at = (address + uint32_t(done)) % kCartridgeSize;
        const uint32_t block = at & ~0xFFu;
        const auto count = uint32_t(std::min<size_t>(length - done, block + 0x100 - at));
        const BoardAnswer answer = board_answer(reader.board, block, !reader.save_ram.empty());
        if (answer.chip == which)
            copy_from_chip(bytes + done, chip, answer.address + (at - block), count);
        done += count;
    }
}

} // namespace

void board_overlay(const CartReader& reader, uint8_t* bytes, size_t length, uint32_t address)
{
    if (!reader.save_ram.empty())
        overlay_chip(reader, BoardAnswer::SaveRam, reader.save_ram, bytes, length, address);
}

bool board_rom_offset(const CartReader& reader, uint32_t address, uint32_t rom_size,
                      uint32_t* offset)
{
    const BoardAnswer answer =
        board_answer(reader.board, address % kCartridgeSize, !reader.save_ram.empty());
    if (answer.chip != BoardAnswer::Rom)
        return false;
    *offset = chip_offset(answer.address, rom_size);
    return true;
}

void board_rom_overlay(const CartReader& reader, const std::vector<uint8_t>& rom, uint8_t* bytes,
                       size_t length, uint32_t address)
{
    overlay_chip(reader, BoardAnswer::Rom, rom, bytes, length, address);
}
