// The report's words that the picture's header line repeats, so that the two never say it apart.
#pragma once

#include "report.h"

#include <cstdint>
#include <string>

// A size as the report writes it: "4 MiB", "1.5 MiB", "512 KiB", "1000 bytes".
std::string size_text(uint32_t bytes);

// The map taken, and its speed when fast: "HiROM, fast ROM".
std::string map_name_and_speed(const DumpAnalysis& analysis);

// The checksum's verdict in words; a direct read (check, nullptr for a dump file) says what
// mending it took.
std::string verdict_text(const DumpAnalysis& analysis, const ReadCheck* check);

// The Database line and the DAT files it rests on, as the report writes them.
std::string database_lines(const DatabaseVerdict& database);
