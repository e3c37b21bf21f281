// A cartridge judged from several whole dumps of it: their bytes voted into one bus image, and
// the record of where they differ kept as a direct read keeps its unsteady reads, so that the
// report, the picture and the contacts named read the same for both.
#include "dumps.h"

#include "rom.h"
#include "whole_read.h"
#include "mend.h"
#include "read_check.h"

#include <cstring>

namespace {

// More differing bytes than this and the dumps are noise, not reads of one cartridge: with one
// byte in 64 reading differently hardly a sector of a dump is whole, so votes would settle
// nothing worth writing; and the record, with the report's copies of it, stays within a few MiB.
constexpr uint32_t kNoiseBytes = kBusSize / 64;

// Every dump is in hand at once, so the order they were given in says nothing: a value settles
// when no other comes as often and it comes kVotesToSettle times, or, with fewer dumps than
// that asks for, in half of them and two at the least, since two agreeing dumps are as two
// agreeing reads, which settle a direct read's byte.
Vote vote_column(const uint8_t* column, int count)
{
    int votes[256] = {};
    uint8_t most = column[0];
    for (int d = 0; d < count; ++d)
        if (++votes[column[d]] > votes[most])
            most = column[d];
    const int top = votes[most];
    bool alone = true;
    for (int d = 0; d < count; ++d)
        alone = alone && (column[d] == most || votes[column[d]] < top);
    return {most, alone && top >= 2 && (top >= kVotesToSettle || 2 * top >= count)};
}

} // namespace

bool vote_dumps(DirectRead& record, const uint8_t* const* dumps, int count, uint32_t address, uint32_t length,
                uint8_t* out)
{
    bool all_agree = true;
    for (int d = 1; d < count && all_agree; ++d)
        all_agree = std::memcmp(dumps[d], dumps[0], length) == 0;
    if (all_agree) {
        if (out != dumps[0])
            std::memcpy(out, dumps[0], length);
        return true;
    }
    uint8_t column[kMostDumps];
    for (uint32_t i = 0; i < length; ++i) {
        bool agree = true;
        for (int d = 0; d < count; ++d) {
            column[d] = dumps[d][i];
            agree = agree && column[d] == column[0];
        }
        if (agree) {
            out[i] = column[0];
            continue;
        }
        const Vote vote = vote_column(column, count);
        for (int d = 0; d < count; ++d)
            record.flipped |= uint8_t(column[d] ^ vote.value);
        out[i] = vote.value;
        address_set_add(record.unsteady, address + i);
        if (!vote.settled)
            address_set_add(record.unsettled, address + i);
        if (record.unsteady.count > kNoiseBytes)
            return false;
    }
    return true;
}

ReadCheck dumps_check(const DirectRead& record, int count)
{
    ReadCheck check = read_check(record);
    check.reads = count;
    check.dumps = uint32_t(count);
    return check;
}
