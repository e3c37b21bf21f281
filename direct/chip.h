// A chip told what to show: the registers a run has written, and writing each back to its
// power-on value so that the cartridge is left as it was found.
#pragma once

#include "rom.h"

#include <string>
#include <vector>

// The registers a run has written (each once, with its power-on value) and what the chip shows
// meanwhile, so that the run writes every one back when done with them, whatever ends it: a
// cartridge is left as it was found, or the user is told it was not.
struct ChipWrites {
    std::vector<RegisterWrite> written;
    const char* shows = "";
};

// Writes each of writes into its register with the reader's byte writes. Returns whether the
// reader took every one; each is noted for chip_undo all the same.
bool chip_write(ChipWrites& chip, const RegisterWrites& writes);

// Writes every register written back to its power-on value. Returns whether the reader took every
// one; those it did not stay noted.
bool chip_undo(ChipWrites& chip);

// What to tell a user whose cartridge was left as no game finds it at power-on: "the cartridge's
// chip was left showing ...: unplug the cartridge ... before playing it".
std::string chip_left_words(const ChipWrites& chip);
