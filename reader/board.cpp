// The cartridge boards behind the virtual reader: how a LoROM, HiROM or ExHiROM board answers on
// the connector for every address, written from the boards' wiring and kept apart from rom/.
#include "model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

namespace {

using W = BoardWindow;
constexpr auto Rom = BoardAnswer::Rom;
constexpr auto Ram = BoardAnswer::SaveRam;

// The facts come from the public board databases (the board list emulators keep, one entry a
// board with its map lines) and the public cartridge documentation of the console (LoROM and
// HiROM board types and their ROM and SRAM areas). Banks 7E-7F are the console's work RAM on
// every board: no cartridge answers there.

// LoROM as textbooks draw it, the boards without a decoder quirk: 32 KiB of ROM in the upper
// half of each bank, again in the lower halves of 40-7D and C0-FF, the battery RAM in the lower
// halves of 70-7D and F0-FF. SHVC-1A0N, 2A0N, BA0N, YA0N (without RAM).
constexpr W lorom_windows[] = {
    {0x00, 0x7D, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xFF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x70, 0x7D, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xF0, 0xFF, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0x40, 0x7D, 0x0000, 0x7FFF, Rom, 0x200000, 0x8000, 0x7FFF},
    {0xC0, 0xFF, 0x0000, 0x7FFF, Rom, 0x200000, 0x8000, 0x7FFF},
};

// HiROM: the ROM's address lines follow the bus one to one, whole banks at 40-7D and C0-FF, the
// upper halves again at 00-3F and 80-BF; the battery RAM at 20-3F and A0-BF, 6000-7FFF.
// SHVC-1J0N, 1J1M, 1J3M, 1J5M, 2J0N, BJ0N, BJ1M, BJ3M, YJ0N.
constexpr W hirom_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x7D, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0x20, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0xA0, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
};

// ExHiROM: as HiROM, with the bus's A23 inverted onto ROM address line 22, so banks C0-FF (and
// 80-BF) show the first 4 MiB and banks 40-7D (and 00-3F) the next; the RAM at 80-BF,
// 6000-7FFF. SHVC-LJ3M-01.
constexpr W exhirom_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0x400000, 0x10000},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x7D, 0x0000, 0xFFFF, Rom, 0x400000, 0x10000},
    {0xC0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
};

// LoROM whose decoder takes A15 only: the ROM at 8000-FFFF of 00-7D and 80-FF and nowhere in the
// lower halves; the RAM in the lower halves of 70-7D and F0-FF. SHVC-1A1M-01/11/20, 1A3M-10/20/
// 21/30, 1A5M-01/11/20, 2A1M-01, 2A3M-01/11/20, 2A5M-01, 1A3B-20, BA1M-01, BA3M-01/10.
constexpr W lorom_upper_windows[] = {
    {0x00, 0x7D, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xFF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x70, 0x7D, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xF0, 0xFF, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
};

// LoROM decoding the ROM in 00-3F and 80-BF only (2 MiB of reach; 40-6F and C0-EF undecoded);
// the RAM in the lower halves of 70-7D and F0-FF. SHVC-2A3B-01, SHVC-2A3M-01 with MAD-R.
constexpr W lorom_00_3f_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x70, 0x7D, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xF0, 0xFF, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
};

// The older LoROM boards with a 74LS139 decoder: the ROM in 00-1F and 80-9F only (1 MiB of
// reach), the RAM over the whole of 70-7D and F0-FF, 0000-FFFF, so that the upper half of those
// banks shows the RAM again, not ROM. SHVC-1A1B-04/05/06, 1A3B-11/12/13, 1A5B-02/04.
constexpr W lorom_00_1f_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x70, 0x7D, 0x0000, 0xFFFF, Ram, 0, 0x10000},
    {0xF0, 0xFF, 0x0000, 0xFFFF, Ram, 0, 0x10000},
};

// HiROM with a MAD-1 decoder for two ROM chips: the RAM at 6000-7FFF of 10-1F and 30-3F (and
// 90-9F, B0-BF) only, not of 20-2F. SHVC-2J3M-01/11/20, SHVC-2J5M-01.
constexpr W hirom_mad1_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x7D, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0x10, 0x1F, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0x30, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0x90, 0x9F, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0xB0, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
};

// HiROM of three 1 MiB ROM chips: the decoder selects them in 40-6F and C0-EF (00-2F and 80-AF
// upper halves) and leaves the fourth megabyte, 70-7D and F0-FF (30-3F, B0-BF), open. A 2.5 MiB
// game repeats its last half megabyte in the third chip's place. SHVC-3J0N-01.
constexpr W hirom_3chip_windows[] = {
    {0x00, 0x2F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0xAF, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x6F, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xEF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
};

// A chip register window reading value at power-on.
constexpr W reg(uint8_t first_bank, uint8_t last_bank, uint16_t first_offset, uint16_t last_offset,
              uint8_t value, const char* what)
{
    return {first_bank, last_bank, first_offset, last_offset, BoardAnswer::Fixed, 0, 0, 0, value,
            what};
}

// The chips' registers read as a simple model of each at power-on: a uPD7725 DSP's status
// register shows RQM (0x80: its program waits for the console) and its data register 0x00; the
// other chips' registers and work memories read 0x00 where the chip drives the bus at all.
// Registers the chip does not drive on a read stay open bus (no window).

// DSP-n on LoROM boards decoding the ROM in 00-1F only: the DSP's data register at 8000-BFFF and
// its status at C000-FFFF of 30-3F (DSP-1, DSP-4: SHVC-1B0N) or of 20-3F with the RAM over the
// whole of 70-7D (DSP-2: SHVC-1B5B; DSP-3: SHVC-1B3B).
constexpr W dsp_lorom_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    reg(0x30, 0x3F, 0x8000, 0xBFFF, 0x00, "DSP data"),
    reg(0xB0, 0xBF, 0x8000, 0xBFFF, 0x00, "DSP data"),
    reg(0x30, 0x3F, 0xC000, 0xFFFF, 0x80, "DSP status"),
    reg(0xB0, 0xBF, 0xC000, 0xFFFF, 0x80, "DSP status"),
};
constexpr W dsp_lorom_ram_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    reg(0x20, 0x3F, 0x8000, 0xBFFF, 0x00, "DSP data"),
    reg(0xA0, 0xBF, 0x8000, 0xBFFF, 0x00, "DSP data"),
    reg(0x20, 0x3F, 0xC000, 0xFFFF, 0x80, "DSP status"),
    reg(0xA0, 0xBF, 0xC000, 0xFFFF, 0x80, "DSP status"),
    {0x70, 0x7D, 0x0000, 0xFFFF, Ram, 0, 0x10000},
    {0xF0, 0xFF, 0x0000, 0xFFFF, Ram, 0, 0x10000},
};

// DSP-1 on the 2 MiB LoROM board: the ROM in 00-3F/80-BF, the DSP at 60-6F (data 0000-3FFF,
// status 4000-7FFF), the RAM in the lower halves of 70-7D. SHVC-2B3B-01.
constexpr W dsp_lorom_2m_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    reg(0x60, 0x6F, 0x0000, 0x3FFF, 0x00, "DSP data"),
    reg(0xE0, 0xEF, 0x0000, 0x3FFF, 0x00, "DSP data"),
    reg(0x60, 0x6F, 0x4000, 0x7FFF, 0x80, "DSP status"),
    reg(0xE0, 0xEF, 0x4000, 0x7FFF, 0x80, "DSP status"),
    {0x70, 0x7D, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xF0, 0xFF, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
};

// DSP-1 on HiROM boards: the DSP at 6000-6FFF (data) and 7000-7FFF (status) of 00-1F, the RAM
// at 6000-7FFF of 20-3F. SHVC-1K0N-01, 1K1B-01, 1K1X-10.
constexpr W dsp_hirom_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x7D, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    reg(0x00, 0x1F, 0x6000, 0x6FFF, 0x00, "DSP data"),
    reg(0x80, 0x9F, 0x6000, 0x6FFF, 0x00, "DSP data"),
    reg(0x00, 0x1F, 0x7000, 0x7FFF, 0x80, "DSP status"),
    reg(0x80, 0x9F, 0x7000, 0x7FFF, 0x80, "DSP status"),
    {0x20, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0xA0, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
};

// Cx4 (HG51BS169): the ROM in 00-3F/80-BF only, LoROM; the chip's data RAM at 6000-6BFF and
// 7000-7BFF, its registers at 6C00-6FFF and 7C00-7FFF; no battery RAM on these boards (the
// chip's RAM window 70-77:0000-7FFF stays unfilled). SHVC-1DC0N-01, SHVC-2DC0N-01.
constexpr W cx4_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    reg(0x00, 0x3F, 0x6000, 0x7FFF, 0x00, "Cx4 data RAM and registers"),
    reg(0x80, 0xBF, 0x6000, 0x7FFF, 0x00, "Cx4 data RAM and registers"),
    {0x70, 0x77, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
};

// Super FX GSU-1: the ROM as LoROM in 00-3F/80-BF and linear in 40-5F/C0-DF (2 MiB), the RAM's
// first 8 KiB at 6000-7FFF of 00-3F/80-BF and all of it in 70-71/F0-F1, the GSU's registers at
// 3000-34FF. SHVC-1CA0N5S-01, 1CA0N6S-01, 1CA6B-01.
constexpr W gsu1_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x40, 0x5F, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xDF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    reg(0x00, 0x3F, 0x3000, 0x34FF, 0x00, "GSU registers"),
    reg(0x80, 0xBF, 0x3000, 0x34FF, 0x00, "GSU registers"),
    {0x00, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x70, 0x71, 0x0000, 0xFFFF, Ram, 0, 0x10000},
    {0xF0, 0xF1, 0x0000, 0xFFFF, Ram, 0, 0x10000},
};

// Super FX GSU-2: as GSU-1 with 80-FF not wired to the cartridge's ROM or RAM at all.
// SHVC-1CB0N7S-01, 1CB5B-01/20, 1CB7B-01.
constexpr W gsu2_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x40, 0x5F, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    reg(0x00, 0x3F, 0x3000, 0x34FF, 0x00, "GSU registers"),
    reg(0x80, 0xBF, 0x3000, 0x34FF, 0x00, "GSU registers"),
    {0x00, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x70, 0x71, 0x0000, 0xFFFF, Ram, 0, 0x10000},
};

// OBC1: the ROM in 00-3F/80-BF, LoROM; the battery RAM (8 KiB) behind the OBC1 at 6000-7FFF of
// 00-3F/80-BF and at 6000-7FFF and E000-FFFF of 70-71/F0-F1. Of its registers, 7FF0-7FF3 show
// RAM through the object pointer, which the RAM's own bytes 1FF5-1FF6 set: at power-on with
// those bytes zero, the RAM at 1C00; the model shows the RAM straight through. SHVC-2E3M-01.
constexpr W obc1_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x00, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x70, 0x71, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0xF0, 0xF1, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x70, 0x71, 0xE000, 0xFFFF, Ram, 0, 0, 0x1FFF},
    {0xF0, 0xF1, 0xE000, 0xFFFF, Ram, 0, 0, 0x1FFF},
};

// ST010 and ST011 (uPD96050): the ROM at 8000-FFFF of 00-7D/80-FF; the chip's data register
// (even addresses) and status (odd) at 0000-3FFF of 60-67/E0-E7; its battery-backed data RAM,
// which holds the game's saves (4 KiB), at 0000-7FFF of 68-6F/E8-EF. SHVC-1DS0B-01/10/20.
constexpr W st01x_windows[] = {
    {0x00, 0x7D, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xFF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    reg(0x60, 0x67, 0x0000, 0x3FFF, 0x00, "ST01x data and status"),
    reg(0xE0, 0xE7, 0x0000, 0x3FFF, 0x00, "ST01x data and status"),
    {0x68, 0x6F, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xE8, 0xEF, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
};

// ST018 (ARM): the ROM in 00-1F/80-9F upper halves and 40-5F/C0-DF (512 KiB game), the RAM over
// the whole of 60-7D/E0-FF, the chip's registers at 3800-38FF of 00-3F/80-BF. SHVC-1DE3B-01.
constexpr W st018_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x40, 0x5F, 0x0000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0xC0, 0xDF, 0x0000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    reg(0x00, 0x3F, 0x3800, 0x38FF, 0x00, "ST018 registers"),
    reg(0x80, 0xBF, 0x3800, 0x38FF, 0x00, "ST018 registers"),
    {0x60, 0x7D, 0x0000, 0xFFFF, Ram, 0, 0x10000},
    {0xE0, 0xFF, 0x0000, 0xFFFF, Ram, 0, 0x10000},
};

// S-RTC on ExHiROM: the ROM as ExHiROM, the RAM at 6000-7FFF of A0-BF only, the clock's two
// ports at 2800-2801 of 00-3F/80-BF (the read port 0x0F when no read is under way, the other
// open). SHVC-LJ3R-01.
constexpr W srtc_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0x400000, 0x10000},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x7D, 0x0000, 0xFFFF, Rom, 0x400000, 0x10000},
    {0xC0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xA0, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    reg(0x00, 0x3F, 0x2800, 0x2800, 0x0F, "S-RTC read port"),
    reg(0x80, 0xBF, 0x2800, 0x2800, 0x0F, "S-RTC read port"),
};

// A window paged by a board's register: the chip's page is (value & mask) * size from base on.
constexpr W paged(W window, int8_t reg, uint8_t mask, uint32_t size)
{
    window.page_register = reg;
    window.page_mask = mask;
    window.page_size = size;
    return window;
}

// A window that answers only while the board's register, under mask, holds value.
constexpr W when(W window, int8_t reg, uint8_t mask, uint8_t value)
{
    window.when_register = reg;
    window.when_mask = mask;
    window.when_value = value;
    return window;
}

constexpr uint32_t MiB = 0x100000;

// S-DD1: its bank registers 4804-4807 each page a megabyte of the ROM into C0-CF, D0-DF, E0-EF
// and F0-FF, 0, 1, 2 and 3 at power-on, so that C0-FF show the first four megabytes linearly
// until they are written; three bits each (8 MiB of reach; the 6 MiB game pages 4 and 5 in).
// They read back. 00-3F and 80-BF show the first two megabytes as LoROM whatever the registers
// hold (the cautious reading: the sources differ on whether bit 7 of 4805/4807 moves 20-3F and
// A0-BF, and the games' data beyond 4 MiB is reached through C0-FF). The RAM at 6000-7FFF of
// 00-3F/80-BF and over 70-73; the DMA registers 4800-4801 read 0x00, the others of 4800-480F
// are open. SHVC-1N0N-01/10, SHVC-LN3B-01.
constexpr BoardRegister sdd1_registers[] = {
    {"S-DD1 bank C0-CF ($4804)", 0x4804, 0x07, 0, true},
    {"S-DD1 bank D0-DF ($4805)", 0x4805, 0x07, 1, true},
    {"S-DD1 bank E0-EF ($4806)", 0x4806, 0x07, 2, true},
    {"S-DD1 bank F0-FF ($4807)", 0x4807, 0x07, 3, true},
};
constexpr W sdd1_windows[] = {
    {0x00, 0x3F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xBF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    paged({0xC0, 0xCF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 0, 0x07, MiB),
    paged({0xD0, 0xDF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 1, 0x07, MiB),
    paged({0xE0, 0xEF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 2, 0x07, MiB),
    paged({0xF0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 3, 0x07, MiB),
    {0x00, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF},
    {0x70, 0x73, 0x0000, 0xFFFF, Ram, 0, 0x10000},
    reg(0x00, 0x3F, 0x4800, 0x4801, 0x00, "S-DD1 DMA registers"),
    reg(0x80, 0xBF, 0x4800, 0x4801, 0x00, "S-DD1 DMA registers"),
};

// SA-1 (the S-CPU side of its Super MMC, as the chip's register list and its memory-map notes
// give it). Its bank registers CXB, DXB, EXB and FXB (2220-2223, write-only, 0-3 at power-on)
// each page a megabyte of the ROM into C0-CF, D0-DF, E0-EF and F0-FF by bits 0-2; bit 7 chooses
// what the LoROM view at 00-1F, 20-3F, 80-9F and A0-BF (8000-FFFF) shows: clear, its fixed
// megabyte (the first, second, third, fourth); set, the megabyte bits 0-2 choose. The BW-RAM
// shows whole in 40-4F and as an 8 KiB window at 6000-7FFF of 00-3F/80-BF, the block BMAPS
// (2224, bits 0-4, 0 at power-on) chooses. A write to the BW-RAM from the console's side lands
// only while SBWE (2226) bit 7 is set: the sources say the write-protected area of BWPA (2228,
// 0x0F at power-on: all of it) guards only while SBWE is clear, and differ on what it leaves
// open then; the model takes the cautious reading, that BWPA never opens a write. SIWP (2229,
// 0x00: the I-RAM guarded from the console) changes nothing the reader shows. The internal RAM
// at 3000-37FF and the readable registers at 2300-230E read 0x00; the registers at 2200-22FF
// read as open bus. SHVC-1L0N3S-01, 1L3B-02/11, 1L5B-11/20.
constexpr BoardRegister sa1_registers[] = {
    {"SA-1 CXB ($2220)", 0x2220, 0x87, 0x00, false},
    {"SA-1 DXB ($2221)", 0x2221, 0x87, 0x01, false},
    {"SA-1 EXB ($2222)", 0x2222, 0x87, 0x02, false},
    {"SA-1 FXB ($2223)", 0x2223, 0x87, 0x03, false},
    {"SA-1 BMAPS ($2224)", 0x2224, 0x1F, 0x00, false},
    {"SA-1 SBWE ($2226)", 0x2226, 0x80, 0x00, false},
    {"SA-1 BWPA ($2228)", 0x2228, 0x0F, 0x0F, false},
    {"SA-1 SIWP ($2229)", 0x2229, 0xFF, 0x00, false},
};
// The LoROM view of banks first to last (8000-FFFF) at ROM base.
constexpr W lorom_view(uint8_t first, uint8_t last, uint32_t base)
{
    return {first, last, 0x8000, 0xFFFF, Rom, base, 0x8000, 0x7FFF};
}
constexpr W sa1_windows[] = {
    when(paged(lorom_view(0x00, 0x1F, 0), 0, 0x07, MiB), 0, 0x80, 0x80),
    lorom_view(0x00, 0x1F, 0),
    when(paged(lorom_view(0x20, 0x3F, 0), 1, 0x07, MiB), 1, 0x80, 0x80),
    lorom_view(0x20, 0x3F, MiB),
    when(paged(lorom_view(0x80, 0x9F, 0), 2, 0x07, MiB), 2, 0x80, 0x80),
    lorom_view(0x80, 0x9F, 2 * MiB),
    when(paged(lorom_view(0xA0, 0xBF, 0), 3, 0x07, MiB), 3, 0x80, 0x80),
    lorom_view(0xA0, 0xBF, 3 * MiB),
    paged({0xC0, 0xCF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 0, 0x07, MiB),
    paged({0xD0, 0xDF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 1, 0x07, MiB),
    paged({0xE0, 0xEF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 2, 0x07, MiB),
    paged({0xF0, 0xFF, 0x0000, 0xFFFF, Rom, 0, 0x10000}, 3, 0x07, MiB),
    paged({0x00, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF}, 4, 0x1F, 0x2000),
    paged({0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF}, 4, 0x1F, 0x2000),
    {0x40, 0x4F, 0x0000, 0xFFFF, Ram, 0, 0x10000},
    reg(0x00, 0x3F, 0x2300, 0x230E, 0x00, "SA-1 status registers"),
    reg(0x80, 0xBF, 0x2300, 0x230E, 0x00, "SA-1 status registers"),
    reg(0x00, 0x3F, 0x3000, 0x37FF, 0x00, "SA-1 internal RAM"),
    reg(0x80, 0xBF, 0x3000, 0x37FF, 0x00, "SA-1 internal RAM"),
};

// SPC7110 (the chip's register notes and the board list's two boards). The program ROM, the
// game file's first megabyte, shows as HiROM: whole banks at C0-CF and the upper halves at
// 00-0F/80-8F, 8000-FFFF (its header at FFC0). The data ROM, the rest of the file, shows through
// three bank registers, 4831, 4832 and 4833 (0, 1, 2 at power-on), each paging a megabyte of it
// into D0-DF, E0-EF and F0-FF; the data ROM size register 4834 (bits 0-1: 1, 2, 4 or 8 MiB)
// says how many megabytes the chip decodes, the page taken modulo that. The sources differ on
// its power-on value; the model takes the cautious reading, 0: one megabyte, so that every bank
// shows the data ROM's first until the size is written. The battery RAM (8 KiB) answers at
// 6000-7FFF of 00-3F/80-BF only while 4830 bit 7 enables it (0x00 at power-on: open bus, writes
// lost). 4830-4834 read back. A page past the data ROM's end reads what the file's mirroring
// gives there. The decompression ports 4800-480C and bank 50 are not modelled (open bus).
// SHVC-BDH3B-01.
constexpr BoardRegister spc7110_registers[] = {
    {"SPC7110 RAM enable ($4830)", 0x4830, 0x80, 0x00, true},
    {"SPC7110 data ROM bank D0-DF ($4831)", 0x4831, 0x07, 0, true},
    {"SPC7110 data ROM bank E0-EF ($4832)", 0x4832, 0x07, 1, true},
    {"SPC7110 data ROM bank F0-FF ($4833)", 0x4833, 0x07, 2, true},
    {"SPC7110 data ROM size ($4834)", 0x4834, 0x07, 0x00, true},
};

// The data ROM's megabytes in banks first to first + 0F by the bank register bank_register, the
// page taken modulo the size 4834 states: one window for each of its four sizes.
constexpr W data_rom(uint8_t first, int8_t bank_register, uint8_t size)
{
    return when(paged({first, uint8_t(first + 0x0F), 0x0000, 0xFFFF, Rom, MiB, 0x10000},
                      bank_register, uint8_t((1u << size) - 1), MiB),
                4, 0x03, size);
}

constexpr W spc7110_windows[] = {
    {0x00, 0x0F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0x8F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xCF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    data_rom(0xD0, 1, 0), data_rom(0xD0, 1, 1), data_rom(0xD0, 1, 2), data_rom(0xD0, 1, 3),
    data_rom(0xE0, 2, 0), data_rom(0xE0, 2, 1), data_rom(0xE0, 2, 2), data_rom(0xE0, 2, 3),
    data_rom(0xF0, 3, 0), data_rom(0xF0, 3, 1), data_rom(0xF0, 3, 2), data_rom(0xF0, 3, 3),
    when({0x00, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF}, 0, 0x80, 0x80),
    when({0x80, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0, 0x1FFF}, 0, 0x80, 0x80),
};

// A row's list followed by another's: a board that is another with more on it.
template <typename T, size_t A, size_t B>
constexpr std::array<T, A + B> joined(const T (&first)[A], const T (&then)[B])
{
    std::array<T, A + B> all{};
    for (size_t i = 0; i < A; ++i)
        all[i] = first[i];
    for (size_t i = 0; i < B; ++i)
        all[A + i] = then[i];
    return all;
}

// SPC7110 with the clock (an Epson RTC-4513 behind the chip): as SPC7110, with the clock's
// chip enable 4840 (bit 0, 0 at power-on, read back), its serial port 4841 (Rtc4513: a nibble a
// write or a read; open bus while no read is under way) and its status 4842, reading 0x80
// (ready). SHVC-LDH3C-01.
constexpr BoardRegister rtc4513_registers[] = {
    {"RTC-4513 chip enable ($4840)", 0x4840, 0x01, 0x00, true},
};
constexpr W rtc4513_windows[] = {
    reg(0x00, 0x3F, 0x4842, 0x4842, 0x80, "RTC-4513 status"),
    reg(0x80, 0xBF, 0x4842, 0x4842, 0x80, "RTC-4513 status"),
};
constexpr auto spc7110_rtc_registers = joined(spc7110_registers, rtc4513_registers);
constexpr auto spc7110_rtc_windows = joined(spc7110_windows, rtc4513_windows);

// Super Game Boy: its own ROM as textbook LoROM, the ICD2's registers at 6000-67FF and 7000-7FFF
// of 00-3F/80-BF (0x00, but 600F, the chip's version, 0x21). SGB-R-10, SHVC-SGB2-01.
constexpr W sgb_windows[] = {
    {0x00, 0x7D, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0xFF, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x40, 0x7D, 0x0000, 0x7FFF, Rom, 0x200000, 0x8000, 0x7FFF},
    {0xC0, 0xFF, 0x0000, 0x7FFF, Rom, 0x200000, 0x8000, 0x7FFF},
    reg(0x00, 0x3F, 0x600F, 0x600F, 0x21, "ICD2 version"),
    reg(0x80, 0xBF, 0x600F, 0x600F, 0x21, "ICD2 version"),
    reg(0x00, 0x3F, 0x6000, 0x67FF, 0x00, "ICD2 registers"),
    reg(0x80, 0xBF, 0x6000, 0x67FF, 0x00, "ICD2 registers"),
    reg(0x00, 0x3F, 0x7000, 0x7FFF, 0x00, "ICD2 command packet"),
    reg(0x80, 0xBF, 0x7000, 0x7FFF, 0x00, "ICD2 command packet"),
};

// Sufami Turbo adapter: its own ROM in 00-1F/80-9F, LoROM; slot A's mini-cartridge ROM at
// 8000-FFFF of 20-3F/A0-BF and slot B's of 40-5F/C0-DF, LoROM (a 1 MiB mini-cartridge fills
// the 32 banks, a 512 KiB one repeats); slot A's RAM at 8000-FFFF of 60-63/E0-E3 and slot B's
// of 70-73/F0-F3 (up to 128 KiB each). The sources also put the slots' ROM in the lower halves
// and their RAM over 60-6F and 70-7D; the model answers only where they all agree. An empty
// slot, or a mini-cartridge without RAM, leaves its windows open. BANDAI-PT-923.
constexpr W sufami_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x20, 0x3F, 0x8000, 0xFFFF, BoardAnswer::SlotARom, 0, 0x8000, 0x7FFF},
    {0xA0, 0xBF, 0x8000, 0xFFFF, BoardAnswer::SlotARom, 0, 0x8000, 0x7FFF},
    {0x40, 0x5F, 0x8000, 0xFFFF, BoardAnswer::SlotBRom, 0, 0x8000, 0x7FFF},
    {0xC0, 0xDF, 0x8000, 0xFFFF, BoardAnswer::SlotBRom, 0, 0x8000, 0x7FFF},
    {0x60, 0x63, 0x8000, 0xFFFF, BoardAnswer::SlotARam, 0, 0x8000, 0x7FFF},
    {0xE0, 0xE3, 0x8000, 0xFFFF, BoardAnswer::SlotARam, 0, 0x8000, 0x7FFF},
    {0x70, 0x73, 0x8000, 0xFFFF, BoardAnswer::SlotBRam, 0, 0x8000, 0x7FFF},
    {0xF0, 0xF3, 0x8000, 0xFFFF, BoardAnswer::SlotBRam, 0, 0x8000, 0x7FFF},
};

// BS-X slotted "special LoROM": 3 MiB of ROM as three megabytes, 00-1F the first, 20-3F (and
// A0-BF) the second, 80-9F the third; the RAM in the lower halves of 70-7D/F0-FF; the memory
// pack (a flash part, in read-array mode from power-on: reads need no command) linear over
// C0-EF, a pack smaller than the window repeating; an empty slot open. BSC-1A5M-02,
// BSC-1A7M-01/10.
constexpr W bsx_lorom_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x8000, 0x7FFF},
    {0x20, 0x3F, 0x8000, 0xFFFF, Rom, 0x100000, 0x8000, 0x7FFF},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0x200000, 0x8000, 0x7FFF},
    {0xA0, 0xBF, 0x8000, 0xFFFF, Rom, 0x100000, 0x8000, 0x7FFF},
    {0x70, 0x7D, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xF0, 0xFF, 0x0000, 0x7FFF, Ram, 0, 0x8000, 0x7FFF},
    {0xC0, 0xEF, 0x0000, 0xFFFF, BoardAnswer::Pack, 0, 0x10000},
};

// BS-X slotted HiROM: the ROM in 00-1F/80-9F upper halves and 40-5F/C0-DF (2 MiB of reach),
// the RAM at 6000-7FFF of 20-3F/A0-BF, the memory pack (read-array from power-on) whole banks at
// 60-7D/E0-FF and their upper halves at 20-3F/A0-BF, HiROM; an empty slot open. BSC-1J3M-01,
// BSC-1J5M-01.
constexpr W bsx_hirom_windows[] = {
    {0x00, 0x1F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x80, 0x9F, 0x8000, 0xFFFF, Rom, 0, 0x10000},
    {0x40, 0x5F, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0xC0, 0xDF, 0x0000, 0xFFFF, Rom, 0, 0x10000},
    {0x20, 0x3F, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0xA0, 0xBF, 0x6000, 0x7FFF, Ram, 0, 0x2000, 0x1FFF},
    {0x20, 0x3F, 0x8000, 0xFFFF, BoardAnswer::Pack, 0, 0x10000},
    {0xA0, 0xBF, 0x8000, 0xFFFF, BoardAnswer::Pack, 0, 0x10000},
    {0x60, 0x7D, 0x0000, 0xFFFF, BoardAnswer::Pack, 0, 0x10000},
    {0xE0, 0xFF, 0x0000, 0xFFFF, BoardAnswer::Pack, 0, 0x10000},
};

// The ROM sizes, in KiB, that each family's games have in the preservation set.
constexpr uint16_t sizes_lorom[] = {256, 512, 768, 1024, 1280, 1536, 2048, 2560, 3072, 4096};
constexpr uint16_t sizes_hirom[] = {512, 1024, 1280, 1536, 2048, 2560, 3072, 4096};
constexpr uint16_t sizes_exhirom[] = {5120, 6144};
constexpr uint16_t sizes_lorom_upper[] = {256, 512, 1024, 1536, 2048, 2560, 3072, 4096};
constexpr uint16_t sizes_lorom_00_3f[] = {1280, 1536, 2048};
constexpr uint16_t sizes_lorom_00_1f[] = {256, 512, 768, 1024};
constexpr uint16_t sizes_hirom_mad1[] = {1536, 2048, 2560, 3072, 4096};
constexpr uint16_t sizes_hirom_3chip[] = {2560, 3072};
constexpr uint16_t sizes_dsp_lorom[] = {512, 1024};
constexpr uint16_t sizes_dsp_lorom_ram[] = {512, 1024};
constexpr uint16_t sizes_dsp_lorom_2m[] = {1536, 2048};
constexpr uint16_t sizes_dsp_hirom[] = {1024, 2048};
constexpr uint16_t sizes_cx4[] = {1024, 1536};
constexpr uint16_t sizes_gsu1[] = {512, 1024};
constexpr uint16_t sizes_gsu2[] = {1024, 2048};
constexpr uint16_t sizes_obc1[] = {1024};
constexpr uint16_t sizes_st01x[] = {512, 1024};
constexpr uint16_t sizes_st018[] = {512};
constexpr uint16_t sizes_srtc[] = {5120};
constexpr uint16_t sizes_sa1[] = {512, 1024, 1536, 2048, 3072, 4096};
constexpr uint16_t sizes_sdd1[] = {2048, 4096, 6144};
constexpr uint16_t sizes_spc7110[] = {2048, 3072};
constexpr uint16_t sizes_spc7110_rtc[] = {5120};
constexpr uint16_t sizes_sgb[] = {256, 512};
constexpr uint16_t sizes_sufami[] = {256};
constexpr uint16_t sizes_bsx_lorom[] = {3072};
constexpr uint16_t sizes_bsx_hirom[] = {1024, 2048};

} // namespace

// ExHiROM's last 128 KiB would lie in banks 7E-7F, which are the console's own work RAM, so the
// demo program stops short of them. Its battery RAM is reached through banks A0-BF, which
// ExHiROM boards (80-BF) and emulators that place it at 20-3F and A0-BF agree on.
const Board board_rows[] = {
    {.name = "lorom", .boards = "SHVC-1A0N, 2A0N, BA0N, YA0N", .windows = lorom_windows,
     .rom_reach = 4 * MiB, .map_byte = 0x20, .type_byte = 0x00, .type_byte_save = 0x02,
     .header_offset = 0x7FC0, .sizes_kib = sizes_lorom, .rom_bank = 0x80,
     .rom_start = 0x8000, .ram_bank = 0x70, .ram_start = 0x0000, .ram_bank_pages = 128,
     .demo_rom_reach = 4 * MiB},
    {.name = "hirom", .boards = "SHVC-1J0N, 1J1M, 1J3M, 1J5M, 2J0N, BJ0N, BJ1M, BJ3M",
     .windows = hirom_windows, .rom_reach = 4 * MiB, .map_byte = 0x21, .type_byte = 0x00,
     .type_byte_save = 0x02, .header_offset = 0xFFC0, .sizes_kib = sizes_hirom,
     .rom_bank = 0xC0, .rom_start = 0x0000, .ram_bank = 0x20, .ram_start = 0x6000,
     .ram_bank_pages = 32, .demo_rom_reach = 4 * MiB},
    {.name = "exhirom", .boards = "SHVC-LJ3M-01", .windows = exhirom_windows,
     .rom_reach = 8 * MiB, .map_byte = 0x25, .type_byte = 0x00, .type_byte_save = 0x02,
     .header_offset = 0x40FFC0, .sizes_kib = sizes_exhirom, .rom_bank = 0xC0,
     .rom_start = 0x0000, .ram_bank = 0xA0, .ram_start = 0x6000, .ram_bank_pages = 32,
     .demo_rom_reach = 0x7E0000},
    {.name = "lorom-upper",
     .boards = "SHVC-1A1M, 1A3M, 1A5M, 2A1M, 2A3M, 2A5M, 1A3B-20, BA1M, BA3M",
     .windows = lorom_upper_windows, .rom_reach = 4 * MiB, .map_byte = 0x20, .type_byte = 0x00,
     .type_byte_save = 0x02, .header_offset = 0x7FC0, .sizes_kib = sizes_lorom_upper},
    {.name = "lorom-00-3f", .boards = "SHVC-2A3B-01, 2A3M-01 with MAD-R",
     .windows = lorom_00_3f_windows, .rom_reach = 2 * MiB, .map_byte = 0x20, .type_byte = 0x00,
     .type_byte_save = 0x02, .header_offset = 0x7FC0, .sizes_kib = sizes_lorom_00_3f},
    {.name = "lorom-00-1f", .boards = "SHVC-1A1B-04/05/06, 1A3B-11/12/13, 1A5B-02/04",
     .windows = lorom_00_1f_windows, .rom_reach = 1 * MiB, .map_byte = 0x20, .type_byte = 0x00,
     .type_byte_save = 0x02, .header_offset = 0x7FC0, .sizes_kib = sizes_lorom_00_1f},
    {.name = "hirom-mad1", .boards = "SHVC-2J3M-01/11/20, 2J5M-01", .windows = hirom_mad1_windows,
     .rom_reach = 4 * MiB, .map_byte = 0x21, .type_byte = 0x00, .type_byte_save = 0x02,
     .header_offset = 0xFFC0, .sizes_kib = sizes_hirom_mad1},
    {.name = "hirom-3chip", .boards = "SHVC-3J0N-01", .windows = hirom_3chip_windows,
     .rom_reach = 3 * MiB, .map_byte = 0x21, .type_byte = 0x00, .type_byte_save = 0x02,
     .header_offset = 0xFFC0, .sizes_kib = sizes_hirom_3chip},

    {.name = "dsp-lorom", .boards = "SHVC-1B0N-02/03/10 (DSP-1, DSP-4)",
     .windows = dsp_lorom_windows,
     .rom_reach = 1 * MiB, .map_byte = 0x20, .type_byte = 0x03, .type_byte_save = 0x05,
     .header_offset = 0x7FC0, .sizes_kib = sizes_dsp_lorom},
    {.name = "dsp-lorom-ram", .boards = "SHVC-1B5B-02 (DSP-2), SHVC-1B3B-01 (DSP-3)",
     .windows = dsp_lorom_ram_windows, .rom_reach = 1 * MiB, .map_byte = 0x20, .type_byte = 0x03,
     .type_byte_save = 0x05, .header_offset = 0x7FC0, .sizes_kib = sizes_dsp_lorom_ram},
    {.name = "dsp-lorom-2m", .boards = "SHVC-2B3B-01 (DSP-1)", .windows = dsp_lorom_2m_windows,
     .rom_reach = 2 * MiB, .map_byte = 0x20, .type_byte = 0x03, .type_byte_save = 0x05,
     .header_offset = 0x7FC0, .sizes_kib = sizes_dsp_lorom_2m},
    {.name = "dsp-hirom", .boards = "SHVC-1K0N-01, 1K1B-01, 1K1X-10 (DSP-1)",
     .windows = dsp_hirom_windows, .rom_reach = 4 * MiB, .map_byte = 0x21, .type_byte = 0x03,
     .type_byte_save = 0x05, .header_offset = 0xFFC0, .sizes_kib = sizes_dsp_hirom},
    {.name = "cx4", .boards = "SHVC-1DC0N-01, 2DC0N-01", .windows = cx4_windows,
     .rom_reach = 2 * MiB, .map_byte = 0x20, .type_byte = 0xF3, .type_byte_save = 0xF5,
     .chip_subtype = 0x10, .header_offset = 0x7FC0, .sizes_kib = sizes_cx4},
    {.name = "gsu1", .boards = "SHVC-1CA0N5S-01, 1CA0N6S-01, 1CA6B-01", .windows = gsu1_windows,
     .rom_reach = 2 * MiB, .map_byte = 0x20, .type_byte = 0x13, .type_byte_save = 0x15,
     .expansion_ram_byte = 0x05, .header_offset = 0x7FC0, .sizes_kib = sizes_gsu1},
    {.name = "gsu2", .boards = "SHVC-1CB0N7S-01, 1CB5B-01/20, 1CB7B-01", .windows = gsu2_windows,
     .rom_reach = 2 * MiB, .map_byte = 0x20, .type_byte = 0x13, .type_byte_save = 0x1A,
     .expansion_ram_byte = 0x05, .header_offset = 0x7FC0, .sizes_kib = sizes_gsu2},
    {.name = "obc1", .boards = "SHVC-2E3M-01", .windows = obc1_windows, .rom_reach = 2 * MiB,
     .map_byte = 0x30, .type_byte = 0x23, .type_byte_save = 0x25, .header_offset = 0x7FC0,
     .sizes_kib = sizes_obc1},
    {.name = "st01x", .boards = "SHVC-1DS0B-01/10/20 (ST010, ST011)", .windows = st01x_windows,
     .rom_reach = 4 * MiB, .map_byte = 0x30, .type_byte = 0xF3, .type_byte_save = 0xF6,
     .chip_subtype = 0x01, .header_offset = 0x7FC0, .sizes_kib = sizes_st01x},
    {.name = "st018", .boards = "SHVC-1DE3B-01", .windows = st018_windows, .rom_reach = 1 * MiB,
     .map_byte = 0x30, .type_byte = 0xF3, .type_byte_save = 0xF5, .chip_subtype = 0x02,
     .header_offset = 0x7FC0, .sizes_kib = sizes_st018},
    {.name = "srtc", .boards = "SHVC-LJ3R-01 (S-RTC)", .windows = srtc_windows,
     .rom_reach = 8 * MiB, .map_byte = 0x35, .type_byte = 0x53, .type_byte_save = 0x55,
     .header_offset = 0x40FFC0, .sizes_kib = sizes_srtc},
    {.name = "sa1", .boards = "SHVC-1L0N3S-01, 1L3B-02/11, 1L5B-11/20", .windows = sa1_windows,
     .rom_reach = 8 * MiB, .map_byte = 0x23, .type_byte = 0x33, .type_byte_save = 0x35,
     .header_offset = 0x7FC0, .sizes_kib = sizes_sa1, .registers = sa1_registers,
     .ram_write_register = 5, .ram_write_mask = 0x80, .power_on_reach = 4 * MiB},
    {.name = "sdd1", .boards = "SHVC-1N0N-01/10, LN3B-01", .windows = sdd1_windows,
     .rom_reach = 8 * MiB, .map_byte = 0x32, .type_byte = 0x43, .type_byte_save = 0x45,
     .header_offset = 0x7FC0, .sizes_kib = sizes_sdd1, .registers = sdd1_registers,
     .power_on_reach = 4 * MiB},
    {.name = "spc7110", .boards = "SHVC-BDH3B-01 (SPC7110)", .windows = spc7110_windows,
     .rom_reach = 9 * MiB, .map_byte = 0x3A, .type_byte = 0xF5, .type_byte_save = 0xF5,
     .header_offset = 0xFFC0, .sizes_kib = sizes_spc7110, .registers = spc7110_registers},
    {.name = "spc7110-rtc", .boards = "SHVC-LDH3C-01 (SPC7110 with RTC-4513)",
     .windows = spc7110_rtc_windows, .rom_reach = 9 * MiB, .map_byte = 0x3A, .type_byte = 0xF9,
     .type_byte_save = 0xF9, .header_offset = 0xFFC0, .sizes_kib = sizes_spc7110_rtc,
     .registers = spc7110_rtc_registers, .rtc4513 = true},
    {.name = "sgb", .boards = "SGB-R-10, SHVC-SGB2-01", .windows = sgb_windows,
     .rom_reach = 4 * MiB, .map_byte = 0x20, .type_byte = 0xE3, .type_byte_save = 0xE5,
     .header_offset = 0x7FC0, .sizes_kib = sizes_sgb},
    {.name = "sufami", .boards = "BANDAI-PT-923 (Sufami Turbo)", .windows = sufami_windows,
     .rom_reach = 1 * MiB, .map_byte = 0x20, .type_byte = 0x00, .type_byte_save = 0x02,
     .header_offset = 0x7FC0, .sizes_kib = sizes_sufami},
    {.name = "bsx-lorom", .boards = "BSC-1A5M-02, BSC-1A7M-01/10 (BS-X pack slot)",
     .windows = bsx_lorom_windows, .rom_reach = 3 * MiB, .map_byte = 0x20, .type_byte = 0x00,
     .type_byte_save = 0x02, .header_offset = 0x7FC0, .sizes_kib = sizes_bsx_lorom},
    {.name = "bsx-hirom", .boards = "BSC-1J3M-01, BSC-1J5M-01 (BS-X pack slot)",
     .windows = bsx_hirom_windows, .rom_reach = 2 * MiB, .map_byte = 0x21, .type_byte = 0x00,
     .type_byte_save = 0x02, .header_offset = 0xFFC0, .sizes_kib = sizes_bsx_hirom},
};

const std::span<const Board> boards = board_rows;

namespace {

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

// A board as it stands: its row, its registers' values (null: at power-on) and the chips it
// holds, one bit a BoardAnswer::Chip (the ROM's always: an empty ROM reads as open bus).
struct BoardState {
    const Board& board;
    const uint8_t* registers;
    unsigned chips;
};

constexpr unsigned chip_bit(BoardAnswer::Chip chip)
{
    return 1u << chip;
}

uint8_t register_value(const BoardState& state, int index)
{
    return state.registers ? state.registers[index]
                           : state.board.registers[size_t(index)].power_on;
}

// Registers answer in the banks of 00-3F and 80-BF.
bool register_bank(uint32_t bank)
{
    return (bank & 0x40) == 0;
}

BoardAnswer answer_at(const BoardState& state, uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0xFF;
    const uint32_t offset = address & 0xFFFF;
    if (register_bank(bank)) {
        for (size_t i = 0; i < state.board.registers.size(); ++i) {
            const BoardRegister& r = state.board.registers[i];
            if (r.reads_back && r.offset == offset)
                return {BoardAnswer::Fixed, register_value(state, int(i))};
        }
    }
    for (const BoardWindow& w : state.board.windows) {
        if (bank < w.first_bank || bank > w.last_bank || offset < w.first_offset ||
            offset > w.last_offset || !(state.chips & chip_bit(w.chip) || w.chip == BoardAnswer::Fixed))
            continue;
        if (w.when_register >= 0 &&
            (register_value(state, w.when_register) & w.when_mask) != w.when_value)
            continue;
        if (w.chip == BoardAnswer::Fixed)
            return {BoardAnswer::Fixed, w.value};
        const uint32_t page =
            w.page_register < 0 ? 0 : (register_value(state, w.page_register) & w.page_mask) * w.page_size;
        return {w.chip,
                w.base + page + (bank - w.first_bank) * w.bank_step + (offset & w.offset_mask)};
    }
    return {BoardAnswer::OpenBus, 0};
}

// Whether every byte of the 256-byte block at address answers as its first does: no window of
// the board, nor a register that reads back, begins or ends inside it. ROM and RAM windows start
// and end on blocks; only some chips' registers do not.
bool whole_block(const Board& board, uint32_t block)
{
    const uint32_t bank = block >> 16;
    const uint32_t first = block & 0xFF00;
    for (const BoardRegister& r : board.registers) {
        if (r.reads_back && register_bank(bank) && (r.offset & 0xFF00) == first)
            return false;
    }
    for (const BoardWindow& window : board.windows) {
        if (bank < window.first_bank || bank > window.last_bank || window.last_offset < first ||
            window.first_offset > first + 0xFF)
            continue;
        if ((window.first_offset & 0xFF) != 0 || (window.last_offset & 0xFF) != 0xFF)
            return false;
    }
    return true;
}

// The chips a board holds, by BoardAnswer::Chip; null where it holds none.
using Chips = const std::vector<uint8_t>* [kBoardChips];

unsigned chips_held(const Chips& chips)
{
    unsigned held = chip_bit(BoardAnswer::Rom);
    for (int chip = 0; chip < kBoardChips; ++chip) {
        if (chips[chip] && !chips[chip]->empty())
            held |= chip_bit(BoardAnswer::Chip(chip));
    }
    return held;
}

// Fills count bytes of the bus from address on, all within one 256-byte block that answers as
// one, with what answers there.
void fill_bus(uint8_t* out, BoardAnswer answer, const Chips& chips, OpenBus open_bus,
              uint32_t address, uint32_t count)
{
    const std::vector<uint8_t>* chip = chips[answer.chip];
    if (answer.chip == BoardAnswer::Fixed)
        std::memset(out, int(answer.address), count);
    else if (chip && !chip->empty())
        copy_from_chip(out, *chip, answer.address, count);
    else
        for (uint32_t i = 0; i < count; ++i)
            out[i] = open_bus_byte(open_bus, address + i);
}

std::vector<uint8_t> bus_image(const BoardState& state, const Chips& chips, OpenBus open_bus)
{
    std::vector<uint8_t> bus(kCartridgeSize);
    for (uint32_t block = 0; block < kCartridgeSize; block += 0x100) {
        if (whole_block(state.board, block)) {
            fill_bus(&bus[block], answer_at(state, block), chips, open_bus, block, 0x100);
            continue;
        }
        for (uint32_t at = block; at < block + 0x100; ++at)
            fill_bus(&bus[at], answer_at(state, at), chips, open_bus, at, 1);
    }
    return bus;
}

void reader_chips(const CartReader& reader, Chips& chips)
{
    std::fill(std::begin(chips), std::end(chips), nullptr);
    chips[BoardAnswer::Rom] = &reader.rom;
    chips[BoardAnswer::SaveRam] = &reader.save_ram;
    chips[BoardAnswer::SlotARom] = &reader.slot_rom[0];
    chips[BoardAnswer::SlotARam] = &reader.slot_ram[0];
    chips[BoardAnswer::SlotBRom] = &reader.slot_rom[1];
    chips[BoardAnswer::SlotBRam] = &reader.slot_ram[1];
    chips[BoardAnswer::Pack] = &reader.pack;
}

// The board of the reader as it stands; a raw image's registers are none, so none answers.
BoardState reader_state(const CartReader& reader)
{
    Chips chips;
    reader_chips(reader, chips);
    const Board& board = board_of(reader.board);
    return {board, reader.registers.size() == board.registers.size() ? reader.registers.data() : nullptr,
            chips_held(chips)};
}

BoardAnswer reader_answer(const CartReader& reader, uint32_t address)
{
    return answer_at(reader_state(reader), address % kCartridgeSize);
}

constexpr const char* kOpenBusNames[] = {"high", "ff", "00"};

} // namespace

bool open_bus_from_name(const char* name, OpenBus* kind)
{
    for (size_t i = 0; i < std::size(kOpenBusNames); ++i) {
        if (std::strcmp(name, kOpenBusNames[i]) == 0) {
            *kind = OpenBus(i);
            return true;
        }
    }
    return false;
}

const char* open_bus_name(OpenBus kind)
{
    return kOpenBusNames[size_t(kind)];
}

uint8_t open_bus_byte(OpenBus kind, uint32_t address)
{
    switch (kind) {
    case OpenBus::Ff: return 0xFF;
    case OpenBus::Zero: return 0x00;
    default: return uint8_t(address >> 8);
    }
}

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

uint32_t board_power_on_reach(const Board& board)
{
    return board.registers.empty() ? board.rom_reach : board.power_on_reach;
}

uint32_t board_chip_reach(BoardKind kind, BoardAnswer::Chip chip)
{
    uint32_t reach = 0;
    for (const BoardWindow& w : board_of(kind).windows) {
        if (w.chip == chip)
            reach = std::max(reach, w.base + (w.last_bank - w.first_bank) * w.bank_step +
                                        (w.last_offset & w.offset_mask) + 1);
    }
    return reach;
}

BoardAnswer board_answer(BoardKind kind, uint32_t address, bool has_ram)
{
    const unsigned chips = chip_bit(BoardAnswer::Rom) | (has_ram ? chip_bit(BoardAnswer::SaveRam) : 0);
    return answer_at({board_of(kind), nullptr, chips}, address);
}

std::vector<uint8_t> board_bus_image(const std::vector<uint8_t>& rom,
                                     const std::vector<uint8_t>& save_ram, BoardKind kind,
                                     OpenBus open_bus)
{
    Chips chips = {};
    chips[BoardAnswer::Rom] = &rom;
    chips[BoardAnswer::SaveRam] = &save_ram;
    return bus_image({board_of(kind), nullptr, chips_held(chips)}, chips, open_bus);
}

std::vector<uint8_t> reader_bus_image(const CartReader& reader)
{
    Chips chips;
    reader_chips(reader, chips);
    return bus_image(reader_state(reader), chips, reader.open_bus);
}

void reader_load_game(CartReader& reader, const std::vector<uint8_t>& rom,
                      const std::vector<uint8_t>& save_ram, BoardKind kind, OpenBus open_bus)
{
    reader_load(reader, {});
    reader.board = kind;
    reader.rom = rom;
    reader.save_ram = save_ram;
    reader.open_bus = open_bus;
    reader_reinsert(reader);
}

void reader_reinsert(CartReader& reader)
{
    rtc_select(reader.rtc, false);
    reader.registers.clear();
    for (const BoardRegister& r : board_of(reader.board).registers)
        reader.registers.push_back(r.power_on);
    reader.cartridge = reader_bus_image(reader);
}

namespace {

constexpr uint16_t kRtcSelect = 0x4840;
constexpr uint16_t kRtcPort = 0x4841;

// Whether what the bus shows depends on the board's register index: it reads back, or a window
// follows it.
bool shapes_bus(const Board& board, int index)
{
    if (board.registers[size_t(index)].reads_back)
        return true;
    for (const BoardWindow& w : board.windows) {
        if (w.page_register == index || w.when_register == index)
            return true;
    }
    return false;
}

} // namespace

bool board_write_register(CartReader& reader, uint32_t address, uint8_t value)
{
    const Board& board = board_of(reader.board);
    address %= kCartridgeSize;
    if (reader.registers.size() != board.registers.size() || !register_bank(address >> 16))
        return false;
    for (size_t i = 0; i < board.registers.size(); ++i) {
        if (board.registers[i].offset != (address & 0xFFFF))
            continue;
        const auto held = uint8_t(value & board.registers[i].mask);
        reader_record(reader, {TrafficEntry::Register, ReaderFile::None, address, 1, {held}, "write"});
        if (board.rtc4513 && board.registers[i].offset == kRtcSelect)
            rtc_select(reader.rtc, held & 1);
        if (reader.registers[i] != held) {
            reader.registers[i] = held;
            if (shapes_bus(board, int(i)))
                reader.cartridge = reader_bus_image(reader);
        }
        return true;
    }
    if (board.rtc4513 && (address & 0xFFFF) == kRtcPort) {
        rtc_write(reader.rtc, value);
        return true;
    }
    return false;
}

bool board_write_byte(CartReader& reader, uint32_t address, uint8_t value)
{
    const BoardAnswer answer = reader_answer(reader, address);
    std::vector<uint8_t>* ram = answer.chip == BoardAnswer::SaveRam  ? &reader.save_ram
                                : answer.chip == BoardAnswer::SlotARam ? &reader.slot_ram[0]
                                : answer.chip == BoardAnswer::SlotBRam ? &reader.slot_ram[1]
                                                                       : nullptr;
    if (!ram || ram->empty())
        return false;
    // A RAM whose writes must be enabled takes the write on its chip select but keeps its byte.
    const Board& board = board_of(reader.board);
    const bool locked = answer.chip == BoardAnswer::SaveRam && board.ram_write_register >= 0 &&
                        (register_value(reader_state(reader), board.ram_write_register) &
                         board.ram_write_mask) == 0;
    if (!locked)
        (*ram)[chip_offset(answer.address, uint32_t(ram->size()))] = value;
    return true;
}

namespace {

// Lets chip, one of the board's chips, show in bytes just copied from cartridge memory at
// address. The chips' windows start on 256-byte blocks of the bus, so such a block answers as
// one; a block a register cuts into holds no ROM or RAM.
void overlay_chip(const CartReader& reader, BoardAnswer::Chip which, const std::vector<uint8_t>& chip,
                  uint8_t* bytes, size_t length, uint32_t address)
{
    const BoardState state = reader_state(reader);
    for (size_t done = 0; done < length;) {
        const uint32_t at = (address + uint32_t(done)) % kCartridgeSize;
        const uint32_t block = at & ~0xFFu;
        const auto count = uint32_t(std::min<size_t>(length - done, block + 0x100 - at));
        const BoardAnswer answer = answer_at(state, block);
        if (answer.chip == which && whole_block(state.board, block))
            copy_from_chip(bytes + done, chip, answer.address + (at - block), count);
        done += count;
    }
}

} // namespace

void board_overlay(const CartReader& reader, uint8_t* bytes, size_t length, uint32_t address)
{
    if (!reader.save_ram.empty())
        overlay_chip(reader, BoardAnswer::SaveRam, reader.save_ram, bytes, length, address);
    for (int slot = 0; slot < 2; ++slot) {
        if (!reader.slot_ram[slot].empty())
            overlay_chip(reader, slot ? BoardAnswer::SlotBRam : BoardAnswer::SlotARam,
                         reader.slot_ram[slot], bytes, length, address);
    }
}

bool board_rom_offset(const CartReader& reader, uint32_t address, uint32_t rom_size,
                      uint32_t* offset)
{
    const BoardAnswer answer = reader_answer(reader, address);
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
