// The cartridge connector: the pins of its lines, and the lines a read's unsteady or stuck bytes
// point at as contacts to clean.
#pragma once

#include "mend.h"
#include "reader_bus.h"
#include "rom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The pin of the cartridge connector that carries data line Dn, and address line An.
uint8_t data_line_pin(int line);
uint8_t address_line_pin(int line);

// The lines of one kind ('D', 8 of them, or 'A', 24) whose bit is set in mask, lowest first.
std::vector<ConnectorLine> connector_lines(char kind, uint32_t mask);

// Keeps an odd read of an unsteady byte, up to kOddReadsKept of them: enough to tell an address
// line, bounded however unsteady the contacts.
constexpr size_t kOddReadsKept = 4096;
void note_odd_read(DirectRead& read, uint32_t address, uint8_t value);

// The address lines a read's unsteady bytes show (masks, bit n for An), on evidence only: their
// odd reads, and the lines they share against those of the sectors read again and compared.
struct AddressLines {
    uint32_t wrong = 0;   // most unsteady bytes' odd reads are the byte at their address with it flipped
    uint32_t high = 0;    // every unsteady address holds it high, hardly by chance
    uint32_t low = 0;     // every unsteady address holds it low, hardly by chance
};

AddressLines address_lines_shown(const DirectRead& read);

// The data lines that read one level in every byte of levels, D0 first: none until enough bytes
// were read, and none when every line kept its level (a cartridge of one value throughout, or
// none in the reader, tells no line from another).
std::vector<StuckLine> stuck_data_lines(const DataLevels& levels);
