// Lets the tests steer the Linux host of the files our programs write: chosen names for its
// temporary files.
#pragma once

#include <cstdint>

// Makes source(attempt) give the unique part of each temporary file's name in place of a random
// number, so that a test can plant a file at the name tried first; nullptr goes back to random.
void host_output_linux_set_name_source(uint32_t (*source)(int attempt));
