// The direct read as other folders see it: a cartridge read straight from the reader, one concern
// a header.
#pragma once

#include "whole_read.h"
#include "progress.h"
#include "chip.h"
#include "reader_bus.h"
#include "mend.h"
#include "connector.h"
#include "read_check.h"
#include "dumps.h"
#include "slot_reads.h"
#include "game_file_read.h"
