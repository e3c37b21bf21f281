// The bus the judgement reads: a whole image as it is, or a source asked only for the blocks a
// step needs, each once, so that a live reader serves a few chunks rather than the whole cartridge.
#include "bus.h"

#include <cstring>
#include <new>

namespace {

// What one fetch covers at the least: small enough that a sample costs little, large enough that
// a run of ROM is a few reads.
constexpr uint32_t kBlock = 0x1000;

// Fetches the blocks first to end (exclusive) in one ask of the source; a failure shows zeros.
void fetch_blocks(Bus& bus, uint32_t first, uint32_t end)
{
    const uint32_t address = first * kBlock;
    const uint32_t length = (end - first) * kBlock;
    uint8_t* out = bus.view.get() + address;
    if (!bus.source.fill(bus.source.context, address, out, length)) {
        std::memset(out, 0, length);
        bus.failed = true;
    } else {
        bus.fetched_bytes += length;
    }
    for (uint32_t block = first; block < end; ++block)
        bus.fetched[block] = true;
}

} // namespace

Bus bus_of_image(const uint8_t* image)
{
    Bus bus;
    bus.image = image;
    return bus;
}

Bus bus_of_source(BusSource source)
{
    Bus bus;
    bus.source = source;
    bus.fetched.assign(kBusSize / kBlock, false);
    return bus;
}

const uint8_t* bus_bytes(Bus& bus, uint32_t address, uint32_t length)
{
    if (bus.image)
        return bus.image + address;
    // Left uninitialised, so that the system gives memory only to the pages fetched into.
    if (!bus.view)
        bus.view.reset(new (std::nothrow) uint8_t[kBusSize]);
    if (!bus.view) {
        bus.failed = true;
        bus.zeros.assign(length, 0);
        return bus.zeros.data();
    }
    const uint32_t end = (address + length + kBlock - 1) / kBlock;
    for (uint32_t block = address / kBlock; block < end;) {
        if (bus.fetched[block]) {
            ++block;
            continue;
        }
        uint32_t missing = block;
        while (missing < end && !bus.fetched[missing])
            ++missing;
        fetch_blocks(bus, block, missing);
        block = missing;
    }
    return bus.view.get() + address;
}

bool bus_failed(const Bus& bus)
{
    return bus.failed;
}

uint64_t bus_bytes_fetched(const Bus& bus)
{
    return bus.fetched_bytes;
}

bool bus_holds(const Bus& bus, uint32_t address, uint32_t length)
{
    if (bus.image)
        return true;
    if (!bus.view || length == 0)
        return length == 0;
    for (uint32_t block = address / kBlock; block <= (address + length - 1) / kBlock; ++block)
        if (!bus.fetched[block])
            return false;
    return true;
}
