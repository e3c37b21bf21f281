// Dirty contacts: a data line that never rises, and bits that flip now and then, on the way from
// the cartridge to the reader's files.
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

// How many bytes pass untouched before the next flipped one: each byte flips with chance rate,
// so the gaps between flips are geometric.
uint64_t next_gap(Contacts& contacts)
{
    if (contacts.flaky_rate >= 1)
        return 0;
    const double gap = std::floor(std::log(next_unit(contacts.flaky_state)) /
                                  std::log1p(-contacts.flaky_rate));
    return gap < 1e18 ? uint64_t(gap) : uint64_t(1e18);
}

} // namespace

void contacts_make_flaky(Contacts& contacts, double rate, uint64_t seed)
{
    contacts.flaky_rate = rate;
    contacts.flaky_state = seed;
    if (rate > 0)
        contacts.next_flip = next_gap(contacts);
}

void contacts_overlay(Contacts& contacts, uint8_t* bytes, size_t length)
{
    if (contacts.stuck_line >= 0) {
        const auto keep = uint8_t(~(1u << contacts.stuck_line));
        for (size_t i = 0; i < length; ++i)
            bytes[i] &= keep;
    }
    if (contacts.flaky_rate <= 0)
        return;
    uint64_t at = contacts.next_flip;
    for (; at < length; at += 1 + next_gap(contacts))
        bytes[at] ^= uint8_t(1u << (next_random(contacts.flaky_state) & 7));
    // The count to the next flip goes on into the next read.
    contacts.next_flip = at - length;
}
