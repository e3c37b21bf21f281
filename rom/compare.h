// Comparing bus bytes the way unsteady contacts demand: alike, one value throughout, or the open
// bus, each forgiving the few bytes a dirty contact flips.
#pragma once

#include <cstdint>

// Every compare of bus bytes forgives unsteady contacts, which flip a byte here and there, while
// other data differs in nearly every byte: two runs show the same data when no sector of them
// (kComparedSector bytes from the first) differs in more than kFlipsPerSector bytes (a shorter
// last sector in its share of them, at least one). Per sector, never over the whole run, so that
// a few sectors of other data among many alike still tell.
constexpr uint32_t kComparedSector = 512;
constexpr uint32_t kFlipsPerSector = 16;

bool bytes_alike(const uint8_t* a, const uint8_t* b, uint32_t length);

// Whether length bytes are one value throughout, as bytes_alike judges it (the value most
// frequent in the first sector).
bool bytes_uniform(const uint8_t* bytes, uint32_t length);

// Whether length bytes read from address show the open bus: no chip answering, each byte the
// high byte of its own address (as bytes_alike judges it).
bool reads_open_bus(const uint8_t* bytes, uint32_t address, uint32_t length);
