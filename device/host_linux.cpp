// Placeholder until the Linux host lands.
#include "host.h"
#include "volume.h"
const char host_path_separator = '/';
std::vector<std::string> host_list_drives() { return {}; }
bool host_is_removable(const char*) { return false; }
void host_volume_label(const char*, char*) {}
int32_t host_read_unbuffered(const char*, uint8_t*, uint32_t, uint32_t) { return 0; }
int32_t write_whole_file(const char*, const uint8_t*, int32_t) { return 0; }
bool host_replace_file(const char*, const char*) { return false; }
void host_remove_file(const char*) {}
void host_sleep_ms(uint32_t) {}
uint32_t host_clock_ms() { return 0; }
void host_prepare_console() {}
