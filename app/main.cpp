// The tavo program: dumps the cartridge in the reader into FULL_DUMP.SFC. Takes no arguments.
#include "dump.h"

#include "host.h"

int main()
{
    host_prepare_console();
    return run_dump();
}
