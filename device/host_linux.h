// Lets the tests steer the Linux host of the reader's drive: another system tree than the running
// one (a fake /proc, /sys and /dev in a temporary directory).
#pragma once

// Puts root in front of every /proc, /sys and /dev path the host reads; "" is the running system.
void host_linux_set_system_root(const char* root);
