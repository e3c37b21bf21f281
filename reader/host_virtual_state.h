// The state the two halves of the in-process host share (the reader's drives and the files our
// programs write): one world of drives, files, faults and a clock, which a reset empties whole.
#pragma once

#include "platform.h"
#include "virtual_host.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct Fault {
    int occurrence = 0;   // 0: none
    bool persistent = false;
};

struct VirtualHost {
    std::map<char, VirtualDrive> drives;
    std::vector<std::string> calls[int(HostOp::Count)];
    Fault faults[int(HostOp::Count)] = {};
    int misaligned_reads = 0;
    uint32_t clock_ms = 0;
    int stdout_console = -1;   // -1: as the real standard output is; 0 or 1: what a test says
    bool real_files = false;
    std::map<std::string, std::vector<uint8_t>> files;
    // The temporary name of each open host file; its bytes are kept in files, in memory even
    // when the program asked for real files, until it is put in place.
    std::map<HostFile, std::string> open_files;
    HostFile next_handle = 1;
    // The reader's files held open (host_open_reader_file): each one's path, and what it was.
    struct ReaderFileOpen {
        std::string path;
        FileIdentity identity;
    };
    std::map<HostFile, ReaderFileOpen> reader_files;
    bool reader_locked = false;
    std::vector<std::pair<HostOp, std::string>> call_order;
    std::map<std::string, std::vector<uint8_t>> planted;   // appear at the next commit there
    HostOp interrupt_op = HostOp::Count;
    int interrupt_occurrence = 0;
    bool holding = false;
    bool interrupt_came = false;
    int unheld_interrupts = 0;
    std::set<std::string> directories;             // host paths taken by a directory
    std::set<std::string> devices;                 // host paths taken by a device (NUL, a FIFO)
    int64_t free_space = INT64_MAX;                // what the host's disk can still take
    std::string last_error = "no error";
};


VirtualHost& host();

// Records a call of op on path and tells whether it is one that must fail.
bool fails(HostOp op, const char* path);

// What a path names: a file on a virtual drive ("E:\NAME"), or a file of the host.
struct Target {
    bool on_drive = false;
    VirtualDrive* drive = nullptr;   // nullptr on a drive letter that is not present
    std::string name;
};

Target target_of(const char* path);

// A file of the host, read whole; false when there is none.
bool host_file_bytes(const char* path, std::vector<uint8_t>& bytes);
