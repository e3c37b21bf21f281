// sfc-save: the cartridge's battery RAM backed up to a save file, and restored from one, through
// the reader; where the RAM lies and how large it is come from the header and the ROM layer's maps.
#pragma once

#include "rom.h"

#include <cstdint>

// Exit statuses.
constexpr int kSaveDone = 0;
constexpr int kSaveRestoreFailed = 1;   // the RAM was written but does not read back as the file
constexpr int kSaveUsage = 2;           // a bad command line, or a file in the way
constexpr int kSaveRefused = 3;         // the header does not verify, or there is no battery RAM
constexpr int kSaveFileUnfit = 4;       // the save file cannot be read or is not the RAM's size
constexpr int kSaveNoReader = 5;        // no reader, or it could not be read before any write
constexpr int kSaveWriteFailed = 6;     // a file could not be written
constexpr int kSaveInterrupted = 130;   // interrupted during a restore, which was finished first

// Byte writes sent in one write of CMD.CMD: 128 KiB of command sectors whatever the RAM's size.
constexpr int32_t kRestoreBatch = 256;

// One run of sfc-save on its command line (argv[0] is the program). Returns the exit status.
int run_sfc_save(int argc, char** argv);
