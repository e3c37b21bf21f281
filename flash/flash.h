// sfc-flash: a game written onto a flash cartridge through the reader: the flash part identified by
// its autoselect codes, the sectors the game needs erased, each byte programmed with byte writes,
// and the whole range read back and programmed again where it differs.
#pragma once

#include "cart.h"
#include "rom.h"
#include "status.h"
#include "volume.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- The known parts ---------------------------------------------------------------------------

// A run of sectors of one size, from where the run before ends.
struct SectorRun {
    uint32_t size;
    uint32_t count;
};

constexpr int kMaxSectorRuns = 4;

// A flash part as its autoselect codes name it: one row of the table below.
struct FlashPart {
    const char* maker;
    uint8_t maker_code;
    uint8_t device_code;          // in byte mode: at offset 1 (x8 parts) or 2 (x8/x16 parts)
    const char* name;
    uint32_t size;
    SectorRun sectors[kMaxSectorRuns];   // from chip offset 0; the runs fill the part
    bool unlock_bypass;           // takes a program as two cycles once bypass is entered
};

extern const FlashPart flash_parts[];
extern const int flash_part_count;

// The row whose codes these are, nullptr when the table has none.
const FlashPart* find_flash_part(uint8_t maker_code, uint8_t device_code);

// One sector: its first chip offset and its size.
struct FlashSector {
    uint32_t first;
    uint32_t size;
};

// The sectors of the part that hold any of the offsets below size, in order.
std::vector<FlashSector> sectors_below(const FlashPart& part, uint32_t size);

// Whether a flash cartridge's board can be wired as the map: a plain board's (LoROM, HiROM,
// ExHiROM), with no chip between the bus and the ROM and a header map mode of its own.
bool flash_wiring(int map);

// ---- Identifying the part ----------------------------------------------------------------------

// What the autoselect read found: nothing that answers as flash, or a part's codes (part nullptr
// when the table does not know them).
struct FlashId {
    bool answered = false;
    uint8_t maker_code = 0;
    uint8_t device_code = 0;
    const FlashPart* part = nullptr;
    bool reader_failed = false;
};

// Brings the part back to reading memory from whatever mode an earlier run left it in, sends the
// autoselect command, reads the codes where chip offset 0 shows on the bus (at id_address), and
// resets the part to reading memory. A cartridge whose bytes there read the same
// in autoselect as before it holds no flash that answers.
FlashId identify_flash(CartAddress id_address);

// "AMD Am29LV160DB, 2 MiB (maker 0x01, device 0x49)".
std::string part_text(const FlashId& id);

// ---- Programming -------------------------------------------------------------------------------

// What one round does: erase these sectors, then program these offsets.
struct RoundPlan {
    std::vector<FlashSector> erase;
    std::vector<uint32_t> program;
};

// The round that takes what the chip holds (chip, size bytes) to the game: a sector where a byte
// needs a bit back at 1 is erased and all its game bytes other than 0xFF programmed; elsewhere
// each byte that differs is programmed (its cell ANDed with the game's byte gives that byte).
RoundPlan plan_round(const FlashPart& part, const uint8_t* game, const uint8_t* chip, uint32_t size);

// How a round sends its programs: in unlock bypass mode or not, and how many reset writes follow
// each, to give a part slower than the reader's pace the time to finish before the next.
struct Pacing {
    bool bypass;
    int pause_writes;
};

// The byte writes that program offsets[*next] onwards, as many whole programs as fit in
// kByteWriteBatch writes, each offset's bus address through the map: the unlock cycles, 0xA0 and
// the byte; or, in unlock bypass mode, 0xA0 and the byte; then the pause. Advances *next past them
// and returns the writes put into addresses and values.
int32_t fill_batch(const MemoryMap& map, const uint8_t* game, const std::vector<uint32_t>& offsets,
                   size_t* next, Pacing pacing, CartAddress* addresses, uint8_t* values);

// The cycles that enter and leave unlock bypass mode, and that reset the part to reading memory.
void enter_unlock_bypass();
void leave_unlock_bypass();
void reset_flash();

// ---- The commands --------------------------------------------------------------------------------

struct FlashOptions {
    const char* game = nullptr;    // write: the game file
    const char* drive = nullptr;   // the reader's drive, instead of looking for it
    int map = -1;                  // the board's map (memory_maps), -1: the game's header says
    bool chip_erase = false;       // erase the whole chip rather than the game's sectors
    bool resume = false;           // write: read the chip first and program only what differs
    bool progress = false;         // draw the progress line (standard output is a console)
};

// Each command says what it does, and why it ends as it does, through voice.

// Writes the game onto the flash cartridge and reads it back, programming again what differs
// (three rounds at most); an interrupt once the erase has begun is held until the batch under
// way is sent and what was written is verified.
ExitStatus flash_write(const FlashOptions& options, const Voice& voice);

// Erases the whole flash chip: with the chip erase, or sector by sector.
ExitStatus flash_erase(const FlashOptions& options, const Voice& voice);

// Says which flash part the cartridge carries.
ExitStatus flash_id(const FlashOptions& options, const Voice& voice);
