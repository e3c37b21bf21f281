// The ROM layer as other folders see it: the cartridge as software sees it, one concern a header.
#pragma once

#include "bus.h"
#include "header.h"
#include "maps.h"
#include "extraction.h"
#include "compare.h"
#include "save_ram.h"
#include "mini_cartridge.h"
#include "verdict.h"
#include "slots.h"
#include "game_file.h"
#include "hashes.h"
#include "hex.h"
