// The ROM's hashes against published test vectors.
#include "hashes.h"
#include "hex.h"
#include "rom_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Hashes, MatchPublishedTestVectors)
{
    // CRC-32 check value and the FIPS 180 "abc" vectors.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(hash_rom(digits, sizeof digits).crc32, 0xCBF43926u);
    const uint8_t abc[] = {'a', 'b', 'c'};
    const RomHashes hashes = hash_rom(abc, sizeof abc);
    EXPECT_EQ(hex_text(hashes.sha1, sizeof hashes.sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex_text(hashes.sha256, sizeof hashes.sha256),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
