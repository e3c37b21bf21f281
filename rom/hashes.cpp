// The ROM's hashes as checksum databases list them: CRC32 from zlib, SHA-1 and SHA-256 from
// libgcrypt.
#include "hashes.h"

#include <gcrypt.h>
#include <zlib.h>

namespace {

// libgcrypt wants its version check before any other call, and to be told when set-up is done.
void prepare_gcrypt()
{
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
        return;
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

} // namespace

RomHashes hash_rom(const uint8_t* rom, uint32_t size)
{
    prepare_gcrypt();
    RomHashes hashes;
    hashes.crc32 = uint32_t(crc32_z(crc32_z(0, nullptr, 0), rom, size));
    gcry_md_hash_buffer(GCRY_MD_SHA1, hashes.sha1, rom, size);
    gcry_md_hash_buffer(GCRY_MD_SHA256, hashes.sha256, rom, size);
    return hashes;
}
