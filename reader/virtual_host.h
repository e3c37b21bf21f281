// The in-process host's controls: drives A: to Z: holding virtual readers or plain files, injected
// faults, the calls the host saw, the files of the host and the virtual clock, for the tests and
// the demo. The host itself implements the platform contract, device/platform.h
// (reader/host_virtual.cpp and reader/host_virtual_output.cpp).
#pragma once

#include "model.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One drive letter: a reader, or plain files.
struct VirtualDrive {
    bool removable = true;
    std::string label;
    uint32_t sector_size = 512;    // what unbuffered reads must be aligned to
    // Another program holds the reader's lock until the virtual clock reaches this.
    uint32_t locked_until_ms = 0;
    std::string lock_holder;   // what the system says of that program ("sfc-rom (pid 42)"), or nothing
    CartReader* reader = nullptr;
    std::map<std::string, std::vector<uint8_t>> files;   // by name in the root, when no reader
};

// The operations faults can be injected into. Open and Read are the two halves of an unbuffered
// read; Create and Write of a whole-file write on a drive and of a host file (its temporary file
// and the bytes put into it); Rename puts a finished host file in place, or an older one aside
// (named by the path it leaves); Lock takes a reader.
enum class HostOp { Open, Read, Create, Write, Rename, Lock, Count };

// No drives, no faults, no files of the host, calls and clock at zero.
void virtual_host_reset();

// The drive at a letter ('A' to 'Z'), created present on first use.
VirtualDrive& virtual_drive(char letter);

// Makes the occurrence-th call (1-based, counted from the last reset) of op fail, and with
// persistent every later one too. A failed Open or Create opens nothing; a failed Read returns
// half the bytes; a failed Write writes half; a failed Rename leaves both files as they were; a
// failed Lock finds the reader cannot be locked.
void virtual_host_fail(HostOp op, int occurrence, bool persistent);

// The path each call of op named since the last reset, in order (the drive for Lock), and how
// many there were.
const std::vector<std::string>& virtual_host_calls(HostOp op);
int virtual_host_count(HostOp op);

// Every call of every op since the last reset, in the order they came.
const std::vector<std::pair<HostOp, std::string>>& virtual_host_call_order();

// Makes a file with bytes appear at path just before the next commit of a host file to that path:
// another program's, made between a program's look for a free name and its rename.
void virtual_host_plant_on_commit(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes an interrupt (Ctrl+C, a termination) arrive during the occurrence-th call of op. Held
// back, it is noted for host_release_interrupts; otherwise it would have ended the run, which
// virtual_host_unheld_interrupts counts.
void virtual_host_interrupt_at(HostOp op, int occurrence);
int virtual_host_unheld_interrupts();

// Unbuffered reads refused for breaking the sector-alignment rule since the last reset.
int virtual_host_misaligned_reads();

// Paths that name no drive are files of the host. They are kept in memory, which a reset empties,
// unless the program asks for the real files of the current directory (the demo does, so that
// it leaves a real image behind).
void virtual_host_use_real_files();
std::map<std::string, std::vector<uint8_t>>& virtual_host_files();

// Host paths where a directory or a device (NUL, a FIFO) stands in the way of a file, and how
// many bytes the host's disk can still take for a file (no limit after a reset).
std::set<std::string>& virtual_host_directories();
std::set<std::string>& virtual_host_devices();
void virtual_host_set_free_space(int64_t bytes);

// Makes standard output count as a console (or not) for console_prepare, until the next reset.
void virtual_host_stdout_console(bool console);

// The virtual millisecond clock; host_sleep_ms advances it.
void virtual_clock_set(uint32_t now_ms);
uint32_t virtual_clock_ms();
