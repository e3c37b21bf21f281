// Lets the Linux host read another system tree than the running one, so that tests can lay out a
// fake /proc, /sys and /dev in a temporary directory.
#pragma once

// Puts root in front of every /proc, /sys and /dev path the host reads; "" is the running system.
void host_linux_set_system_root(const char* root);
