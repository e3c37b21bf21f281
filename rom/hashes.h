// The hashes of a ROM that known-good dumps are matched by: CRC32, SHA-1 and SHA-256.
#pragma once

#include <cstdint>

struct RomHashes {
    uint32_t crc32;
    uint8_t sha1[20];
    uint8_t sha256[32];
};

RomHashes hash_rom(const uint8_t* rom, uint32_t size);
