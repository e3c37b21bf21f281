// Writes the cartridge image of the end-to-end runs: 16 MiB of a fixed pseudo-random pattern, so
// that a chunk read from the wrong place, twice, or from the wrong half cannot go unnoticed.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kImageSize = 0x1000000;

// A 32-bit integer hash with good avalanche: neighbouring words share no visible structure.
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> image(kImageSize);
    for (uint32_t word = 0; word < kImageSize / 4; ++word) {
        const uint32_t value = mix(word + 1);
        for (uint32_t byte = 0; byte < 4; ++byte)
            image[word * 4 + byte] = uint8_t(value >> (8 * byte));
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(image.data(), 1, image.size(), file) != image.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
