// Placeholder until the flash chip model lands: byte writes do nothing, reads show memory.
#include "reader.h"
void flash_write_byte(CartReader&, uint32_t, uint8_t, uint32_t) {}
void flash_overlay(CartReader&, uint8_t*, size_t, uint32_t, uint32_t) {}
