// Commands that span several sectors sent in one write of CMD.CMD: a batch of byte writes and the
// two block writes of up to 480 data bytes a sector.
#include "cart.h"

#include "volume.h"

#include <cstring>
#include <new>

namespace {

// Zero-filled room for sectors, or nullptr. A negative count, or more than one write of CMD.CMD
// can carry, gets no buffer, as exhausted memory would: no command is ever sent cut short.
uint8_t* new_sectors(int64_t sectors)
{
    if (sectors < 0 || sectors > INT32_MAX / kSectorSize)
        return nullptr;
    return new (std::nothrow) uint8_t[size_t(sectors) * kSectorSize]();
}

void report_no_buffer()
{
    console_printf("error new buffer\n");
}

// Only bits 0 to 23 reach the reader; higher bits of an address are dropped.
void put_address(uint8_t* at, uint32_t address)
{
    at[0] = uint8_t(address);
    at[1] = uint8_t(address >> 8);
    at[2] = uint8_t(address >> 16);
}

void block_write(uint8_t opcode, CartAddress address, const uint8_t* data, int32_t count)
{
    // One sector more than the data needs when count is a multiple of 480; the spare is never sent.
    uint8_t* buffer = count < 0 ? nullptr : new_sectors(int64_t(count) / kBlockPayload + 1);
    if (!buffer) {
        report_no_buffer();
        return;
    }
    // Unsigned, so that an address near the top of the space wraps instead of overflowing.
    uint32_t at = uint32_t(address);
    int32_t sent = 0;
    for (int32_t i = 0; i < count;) {
        const int32_t n = count - i < kBlockPayload ? count - i : kBlockPayload;
        uint8_t* sector = buffer + sent;
        sector[1] = kCommandGroup;
        sector[2] = opcode;
        put_address(sector + 4, at);
        sector[8] = uint8_t(n);
        sector[9] = uint8_t(n >> 8);
        std::memcpy(sector + 12, data + i, size_t(n));
        i += n;
        at += kBlockPayload;
        sent += kSectorSize;
    }
    send_command_sectors(buffer, sent);
    delete[] buffer;
}

} // namespace

bool cart_write_bytes(const CartAddress* addresses, const uint8_t* values, int32_t count)
{
    uint8_t* buffer = new_sectors(count);
    if (!buffer)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* sector = buffer + int64_t(i) * kSectorSize;
        sector[1] = kCommandGroup;
        sector[2] = kOpWriteByte;
        put_address(sector + 3, uint32_t(addresses[i]));
        sector[7] = values[i];
    }
    const bool sent = send_command_sectors(buffer, count * kSectorSize) == count * kSectorSize;
    delete[] buffer;
    return sent;
}

void block_write_5(CartAddress address, const uint8_t* data, int32_t count)
{
    block_write(kOpBlockWrite5, address, data, count);
}

void block_write_6(CartAddress address, const uint8_t* data, int32_t count)
{
    block_write(kOpBlockWrite6, address, data, count);
}
