// Lets the tests steer the Linux host: another system tree than the running one (a fake /proc,
// /sys and /dev in a temporary directory), and chosen names for its temporary files.
#pragma once

#include <cstdint>

// Puts root in front of every /proc, /sys and /dev path the host reads; "" is the running system.
void host_linux_set_system_root(const char* root);

// Makes source(attempt) give the unique part of each temporary file's name in place of a random
// number, so that a test can plant a file at the name tried first; nullptr goes back to random.
void host_linux_set_name_source(uint32_t (*source)(int attempt));
