// The cartridges in a cartridge's own slots as a run takes them: each sized, and its ROM read a
// second time straight from the reader and mended as the game's is, or as the dumps voted it.
#include "slot_reads.h"

#include "rom.h"
#include "mend.h"
#include "progress.h"

namespace {

// How many of the addresses in ranges the set holds.
uint32_t count_within(const AddressSet& set, const std::vector<BusRange>& ranges)
{
    if (set.count == 0)
        return 0;
    uint32_t count = 0;
    for (const BusRange& range : ranges)
        for (uint32_t address = range.address; address < range.address + range.length; ++address)
            count += (set.bits[address / 64] >> (address % 64)) & 1;
    return count;
}

} // namespace

std::vector<SlotTaken> take_slots(DirectRead& read, Bus& bus, const DumpAnalysis& analysis, int dumps)
{
    std::vector<SlotTaken> taken;
    for (const CartridgeSlot& slot : cartridge_slots(bus, analysis)) {
        SlotTaken one{slot, find_slot_size(bus, slot)};
        const std::vector<BusRange> ranges = slot_ranges(slot, one.size.size);
        if (dumps == 0 && one.size.size) {
            progress_step(read.progress, slot.name, one.size.size);
            for (const BusRange& range : ranges)
                bus_bytes(bus, range.address, range.length);
            for (const BusRange& range : ranges)
                read_again(read, range.address, range.address + range.length, 2, slot.name);
            progress_end(read.progress);
        }
        // Reads that were noise prove nothing beyond the first.
        one.reads = dumps ? dumps : read.noise ? 1 : 2;
        one.from_dumps = dumps > 0;
        one.unsettled = count_within(read.unsettled, ranges);
        one.mended = count_within(read.unsteady, ranges) - one.unsettled;
        taken.push_back(one);
    }
    return taken;
}
