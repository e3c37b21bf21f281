// The disk sfc-disk serves: an ext4 filesystem labelled SFC holding the reader's files, laid out
// once at start by e2fsprogs, with where DUMP.ROM's blocks lie in it.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint64_t kDiskSize = 32 << 20;
constexpr uint32_t kDiskBlockSize = 4096;
constexpr int32_t kNotDump = -1;   // a disk block outside DUMP.ROM

struct DiskLayout {
    std::vector<uint8_t> bytes;        // the whole disk
    std::vector<int32_t> dump_block;   // per filesystem block: the block of DUMP.ROM it holds
};

// Lays out the disk with T-DRIVER.DMP holding driver, an empty CMD.CMD and DUMP.ROM, in a scratch
// directory of its own that is removed afterwards. Reports why not on standard error.
bool lay_out_disk(const std::vector<uint8_t>& driver, DiskLayout& layout);
