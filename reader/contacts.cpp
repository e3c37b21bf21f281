// Dirty contacts: a data line that never rises, bits that flip now and then, and an address line
// that now and then lets a byte come from elsewhere, on the way from the cartridge to the reader.
#include "model.h"

#include <cmath>

namespace {

// splitmix64: small, fast, and the same sequence for the same seed on every machine.
uint64_t next_random(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A uniform number in (0, 1].
double next_unit(uint64_t& state)
{
    return double((next_random(state) >> 11) + 1) / double(1ull << 53);
}

// How many bytes pass untouched before the next one struck: each byte is struck with chance
// rate, so the gaps between strikes are geometric.
uint64_t next_gap(RandomFault& fault)
{
    if (fault.rate >= 1)
        return 0;
    const double gap = std::floor(std::log(next_unit(fault.state)) / std::log1p(-fault.rate));
    return gap < 1e18 ? uint64_t(gap) : uint64_t(1e18);
}

void start_fault(RandomFault& fault, double rate, uint64_t seed)
{
    fault.rate = rate;
    fault.state = seed;
    if (rate > 0)
        fault.next = next_gap(fault);
}

// Calls strike(offset) for each byte of length the fault strikes; the count to the next strike
// goes on into the next read.
template <typename Strike>
void strike_bytes(RandomFault& fault, size_t length, Strike strike)
{
    if (fault.rate <= 0)
        return;
    uint64_t at = fault.next;
    for (; at < length; at += 1 + next_gap(fault))
        strike(size_t(at));
    fault.next = at - length;
}

} // namespace

void contacts_make_flaky(Contacts& contacts, double rate, uint64_t seed)
{
    start_fault(contacts.flips, rate, seed);
}

void contacts_make_address_flaky(Contacts& contacts, int line, double rate, uint64_t seed)
{
    contacts.address_line = line;
    start_fault(contacts.wrong_address, rate, seed);
}

void contacts_overlay(CartReader& reader, uint8_t* bytes, size_t length, uint32_t address)
{
    Contacts& contacts = reader.contacts;
    if (contacts.address_line >= 0) {
        strike_bytes(contacts.wrong_address, length, [&](size_t at) {
            const uint32_t wrong = (address + uint32_t(at)) ^ (1u << contacts.address_line);
            bytes[at] = reader.cartridge[wrong % kCartridgeSize];
            board_overlay(reader, &bytes[at], 1, wrong % kCartridgeSize);
            if (reader.flash.part)
                board_rom_overlay(reader, reader.flash.cells, &bytes[at], 1, wrong % kCartridgeSize);
        });
    }
    if (contacts.stuck_line >= 0) {
        const auto keep = uint8_t(~(1u << contacts.stuck_line));
        for (size_t i = 0; i < length; ++i)
            bytes[i] &= keep;
    }
    strike_bytes(contacts.flips, length, [&](size_t at) {
        bytes[at] ^= uint8_t(1u << (next_random(contacts.flips.state) & 7));
    });
}
