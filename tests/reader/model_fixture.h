// The virtual reader's model as its suites drive it: a reader holding a cartridge whose every
// byte tells where it lies, commands written to its command file, DUMP.ROM read a byte at a time.
#pragma once

#include "model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class ReaderModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> image(kCartridgeSize);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i >> 16) ^ uint8_t(i);
        reader_load(reader, image);
    }

    void write_command(const std::vector<uint8_t>& bytes, uint64_t offset = 0)
    {
        reader_write(reader, ReaderFile::Command, bytes.data(), bytes.size(), offset, 0);
    }

    uint8_t dump_byte(uint32_t offset)
    {
        uint8_t byte = 0;
        EXPECT_EQ(reader_read(reader, ReaderFile::Dump, &byte, 1, offset, 0), 1u);
        return byte;
    }

    CartReader reader;
};
