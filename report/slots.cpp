// The report's lines on the cartridges in a cartridge's own slots (a Sufami Turbo adapter's
// mini-cartridges, a BS-X cartridge's memory pack): each file with its evidence and hashes.
#include "rom.h"
#include "report.h"
#include "direct.h"
#include "words.h"

#include <cctype>
#include <cstdio>

namespace {

// A slot counts as known-good whenever the databases gave a known_good name, whatever else they
// said.
bool known_good(const SlotReport& slot)
{
    return !slot.database.known_good.empty();
}

// Why the reads are proof, or are not, and that the cartridge carries nothing else that could be.
std::string evidence(const SlotReport& slot)
{
    const SlotTaken& taken = slot.taken;
    // Dumps given on the command line are counted ("3 dumps"); a direct read is always described
    // as two reads.
    const std::string reads = taken.from_dumps ? std::to_string(taken.reads) + " dumps" : "two reads";
    std::string words;
    // The checks run in this order, so a known-good match outranks everything else and a single
    // dump never reports agreement.
    if (known_good(slot))
        words = "a known-good dump (" + slot.database.known_good + ")";
    else if (taken.reads < 2)
        words = "one dump alone, nothing to compare it with: give two dumps, or read it straight from the "
                "reader: sfc-rom --drive";
    else if (taken.unsettled)
        words = reads + " leave " + std::to_string(taken.unsettled) + " bytes unsettled";
    else if (taken.mended)
        words = reads + " agree once " + std::to_string(taken.mended) + " bytes that differed were settled by votes";
    else
        words = reads + " agree in every byte";
    // Whatever the reads show, the note on the missing checksum follows, saying the reads are the
    // only proof.
    return words + (taken.slot.mini_cartridge ? "; a mini-cartridge carries no checksum"
                                              : "; a memory pack carries no checksum of a game's kind");
}

// "Slot A", "Memory pack", padded to the report's column.
std::string label(const CartridgeSlot& slot)
{
    std::string name = slot.name;
    // Only the first byte is uppercased; an empty name here would be indexed out of range.
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    // Pads to 11 columns, with at least one space: "Slot A" (6) gets 5 spaces, "Memory pack" (11)
    // gets 1, so its text starts one column later.
    return name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ');
}

std::string kind(const CartridgeSlot& slot)
{
    return slot.mini_cartridge ? "mini-cartridge" : "memory pack";
}

} // namespace

bool slot_verified(const SlotReport& slot)
{
    // Bytes settled by votes still count as verified; any byte left unsettled does not.
    return known_good(slot) || (slot.taken.reads >= 2 && slot.taken.unsettled == 0);
}

std::string slots_text(const std::vector<SlotReport>& slots)
{
    std::string out;
    for (const SlotReport& slot : slots) {
        const SlotTaken& taken = slot.taken;
        // A size of zero means the slot is empty. A mini-cartridge slot reads "empty:", a memory
        // pack "none:", followed by the reason the size gave.
        if (taken.size.size == 0) {
            out += label(taken.slot) + (taken.slot.mini_cartridge ? "empty: " : "none: ") + taken.size.how + "\n";
            continue;
        }
        out += label(taken.slot) + size_text(taken.size.size) + (taken.slot.mini_cartridge ? " mini-cartridge" : "") +
               " (" + taken.size.how +
               "), written to " + slot.path + "\n";
        out += "Evidence   " + evidence(slot) + "\n";
        // The Database line appears only when some DAT file was consulted.
        if (!slot.database.files.empty())
            out += "Database   " + slot.database.text + "\n";
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", slot.hashes.crc32);
        out += std::string("CRC32      ") + crc + "\n";
        out += "SHA-1      " + hex_text(slot.hashes.sha1, sizeof slot.hashes.sha1) + "\n";
        out += "SHA-256    " + hex_text(slot.hashes.sha256, sizeof slot.hashes.sha256) + "\n";
    }
    // Wrapping happens once, over every slot's lines, so a long path breaks at its spaces under
    // the label column.
    return wrap_lines(out, kReportWidth, kReportIndent);
}

std::string slots_json(const std::vector<SlotReport>& slots)
{
    std::string json = "[";
    for (const SlotReport& slot : slots) {
        const SlotTaken& taken = slot.taken;
        // Any length beyond the opening bracket means an object is already written, so a comma
        // goes first.
        json += json.size() > 1 ? ",{" : "{";
        json += "\"slot\":" + json_string(taken.slot.name);
        json += ",\"kind\":" + json_string(kind(taken.slot));
        json += ",\"size\":" + std::to_string(taken.size.size);
        json += ",\"size_reason\":" + json_string(taken.size.how);
        // An empty slot's object stops at its size and reason: there is no file, evidence or
        // hashes.
        if (taken.size.size) {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08x", slot.hashes.crc32);
            json += ",\"file\":" + json_string(slot.path);
            json += ",\"verified\":" + std::string(slot_verified(slot) ? "true" : "false");
            json += ",\"evidence\":" + json_string(evidence(slot));
            // null when no DAT was read, unlike an answer that names no match.
            json += ",\"database\":" + (slot.database.files.empty() ? "null" : json_string(slot.database.answer));
            json += ",\"crc32\":" + json_string(crc);
            json += ",\"sha1\":" + json_string(hex_text(slot.hashes.sha1, sizeof slot.hashes.sha1));
            json += ",\"sha256\":" + json_string(hex_text(slot.hashes.sha256, sizeof slot.hashes.sha256));
        }
        json += "}";
    }
    return json + "]";
}
