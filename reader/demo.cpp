// The demo cartridge: a deterministic 16 MiB image in which every 64 KiB chunk differs, so a
// chunk read from the wrong place or the wrong half cannot go unnoticed; and seeded noise for
// the contents of test and demo games.
#include "model.h"

std::vector<uint8_t> demo_cartridge()
{
    std::vector<uint8_t> image(kCartridgeSize);
    uint32_t state = 0x5F3759DF;
    for (uint32_t address = 0; address < kCartridgeSize; ++address) {
        // xorshift32, with the chunk number mixed in at every chunk's start
        if (address % 0x10000 == 0)
            state ^= address >> 16;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image[address] = uint8_t(state >> 24);
    }
    return image;
}

std::vector<uint8_t> seeded_noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;   // xorshift32 must not start at 0
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state >> 24);
    }
    return bytes;
}
