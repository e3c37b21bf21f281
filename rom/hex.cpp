// Bytes and numbers as hexadecimal text: digests as checksum databases list them, and the
// "0x"-numbers of the reasons and the report, as the header's documentation writes them.
#include "hex.h"

#include <cstdio>

std::string hex_text(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string hex_number(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string bus_address_text(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%04X", address >> 16, address & 0xFFFF);
    return text;
}
