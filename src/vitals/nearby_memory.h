#pragma once
// The matcher reads a few thousand bytes around each candidate in 4- and 8-byte pieces.
// This view answers those reads from bytes the caller already holds (a sweep's chunk) or
// from whole pages it reads once, so one neighbourhood costs one or two reader calls.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/memory_reader.h"

namespace vitals_fingerprint {

class NearbyMemory {
public:
    explicit NearbyMemory(IMemoryReader& reader);

    // Bytes just read from the game at `base`; later reads inside them are served from them.
    // The cached pages are dropped, so nothing older than these bytes is served.
    void Know(uint64_t base, const uint8_t* data, size_t size);

    // All-or-nothing, as IMemoryReader::Read. A read touching a page that could not be read
    // whole goes to the reader itself, so its answer is exactly the reader's.
    bool Read(uint64_t address, void* out, size_t size);
    bool ReadU32(uint64_t address, uint32_t& value) { return Read(address, &value, sizeof value); }
    bool ReadU64(uint64_t address, uint64_t& value) { return Read(address, &value, sizeof value); }

    IMemoryReader& Reader() { return reader; }

private:
    static constexpr uint64_t kPage = 0x1000;
    static constexpr size_t kSlots = 8;
    struct Slot {
        uint64_t page = 0;  // page base; 0 = empty (page 0 is never readable)
        bool ok = false;
        uint8_t bytes[kPage];
    };

    IMemoryReader& reader;
    const uint8_t* known = nullptr;
    uint64_t knownBase = 0;
    size_t knownSize = 0;
    std::unique_ptr<Slot[]> slots;  // allocated on first use
    size_t nextSlot = 0;

    const Slot& PageAt(uint64_t page);
};

}  // namespace vitals_fingerprint
