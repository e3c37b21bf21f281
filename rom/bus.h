// The cartridge's 16 MiB bus as the judgement reads it: a whole dump, or a source (the live
// reader) fetched on first use; the ROM layer's ground, with the sizes it counts in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t KiB = 1024;                  // sizes as headers, maps and reports state them
constexpr uint32_t MiB = 1024 * KiB;
constexpr uint32_t kBusSize = 0x1000000;        // bank × 0x10000 + offset, banks 00 to FF

// Where bus bytes come from when no whole image is at hand (the live reader): fill puts length
// bytes from address into out and says whether it could.
struct BusSource {
    bool (*fill)(void* context, uint32_t address, uint8_t* out, uint32_t length);
    void* context;
};

// The bus as the judgement reads it. A whole image is its own view; a source's bytes are fetched
// on first use, in aligned blocks, into a 16 MiB view kept for the run (allocated on the first
// fetch; blocks never fetched cost no memory).
struct Bus {
    const uint8_t* image = nullptr;
    BusSource source{};
    std::unique_ptr<uint8_t[]> view;
    std::vector<bool> fetched;      // by block
    std::vector<uint8_t> zeros;     // what is shown when there is no view to show
    bool failed = false;
    uint64_t fetched_bytes = 0;
    bool chip_parts_shown = false;   // the source shows chip_parts_needed's parts (told by writes)
};

Bus bus_of_image(const uint8_t* image);   // kBusSize bytes, nothing to fetch
Bus bus_of_source(BusSource source);

// The length bytes from address on (address + length at most kBusSize), fetched first where
// needed; valid until the bus goes. A fetch that fails shows zeros and marks the bus failed.
const uint8_t* bus_bytes(Bus& bus, uint32_t address, uint32_t length);

// Whether a fetch failed: nothing judged from this bus since can be trusted.
bool bus_failed(const Bus& bus);

// The bytes fetched from the source so far.
uint64_t bus_bytes_fetched(const Bus& bus);

// Whether the bus holds the length bytes from address on without fetching any: always for a
// whole image, for a source only what a step has already fetched.
bool bus_holds(const Bus& bus, uint32_t address, uint32_t length);

// A run of bus addresses.
struct BusRange {
    uint32_t address;
    uint32_t length;
};
