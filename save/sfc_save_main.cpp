// The sfc-save program: backs up or restores the battery RAM of the cartridge in the reader.
#include "save.h"

#include "volume.h"

int main(int argc, char** argv)
{
    console_prepare();
    return run_sfc_save(argc, argv);
}
