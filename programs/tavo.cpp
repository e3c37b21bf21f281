// The tavo program: dumps the cartridge in the reader into FULL_DUMP.SFC. Takes no arguments.
#include "dump.h"

#include "volume.h"

int main()
{
    console_prepare();
    return run_dump();
}
