// sfc-save: the cartridge's battery RAM backed up to a save file, and restored from one, through
// the reader; where the RAM lies and how large it is come from the header and the ROM layer's maps.
#pragma once

#include "cart.h"
#include "status.h"
#include "volume.h"

#include <cstdint>

// What a run is given: the files and the reader's drive.
struct SaveOptions {
    const char* file = nullptr;     // restore: the save file to write into the RAM
    const char* output = nullptr;   // backup: the file to write, instead of the title's name
    const char* drive = nullptr;    // the reader's drive, instead of looking for it
    bool force = false;             // backup: replace the output when it exists
    bool progress = false;          // progress lines on long steps (output is a console)
    int slot = -1;                  // a Sufami Turbo adapter's slot: 0 for A, 1 for B, -1 for each
};

// Both commands say what they do, and why they end as they do, through voice.

// Byte writes sent in one write of CMD.CMD, as every program that writes memory sends them.
constexpr int32_t kRestoreBatch = kByteWriteBatch;

// Writes the battery RAM to the output file (by default the title's, made a safe name, with the
// date and time: "TITLE (2026-12-15 0935).srm"), never over an existing file unless forced; the
// SPC7110's clock beside it (".rtc" for ".srm"). On a Sufami Turbo adapter, each slot's RAM (or
// the slot's that options.slot names) to a file of its own, the mini-cartridge's title with the
// slot's suffix: "TITLE (2026-12-15 0935)-slot-a.srm".
ExitStatus save_backup(const SaveOptions& options, const Voice& voice);

// Keeps the battery RAM's contents in <title>.before-restore[-N].srm, writes the file into the
// RAM and reads it back (nothing, and no file kept, when the RAM already holds it); an interrupt once the writing has begun is held until it is done.
// The SPC7110's clock is set from the ".rtc" file beside the save where there is one. On a
// Sufami Turbo adapter, into the slot options.slot names, or the one the file's name does
// ("-slot-a", "-slot-b").
ExitStatus save_restore(const SaveOptions& options, const Voice& voice);
