// The whole-cartridge dump: find the reader, read the 16 MiB address space chunk by chunk with
// progress, and put the image in FULL_DUMP.SFC.
#pragma once

#include "status.h"

#include <cstdint>

constexpr int32_t kImageSize = 0x1000000;
constexpr int32_t kChunkSize = 0x10000;
constexpr int kChunkReadAttempts = 3;
// Between the tries of a chunk: long enough for whatever held the reader's files (a virus scanner
// looking at a drive that just appeared) to let go of them.
constexpr uint32_t kChunkRetryWaitMs = 300;

constexpr const char* kImageFileName = "FULL_DUMP.SFC";

// The date of the build as the compiler gives it, "Aug 10 2018".
constexpr const char* kBuildDate = __DATE__;

extern uint8_t image_buffer[kImageSize];

// Reads the whole address space of the reader in drive_root with progress lines and puts the
// image in FULL_DUMP.SFC. Returns the exit status, one of tavo's own (status.h).
int dump_cartridge();

// One whole run of the tool: finds the reader, prints the banner, dumps. Returns the exit status,
// one of tavo's own (status.h).
int run_dump();
