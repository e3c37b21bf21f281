// Bytes, numbers and bus addresses in hexadecimal, as reports and messages write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Lower-case hexadecimal digits of bytes.
std::string hex_text(const uint8_t* bytes, size_t length);

// A number as "0x" and at least digits upper-case hexadecimal digits (0x31, 0xD258).
std::string hex_number(uint32_t value, int digits);

// A bus address as the cartridge's banks count it: 00:8000.
std::string bus_address_text(uint32_t address);
