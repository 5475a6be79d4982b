#pragma once
// Which readable region of a pointer map holds an address: asked for every value of a map
// (tens of millions, at random over the game's memory), so a hash table of the 1 MiB
// granules the regions meet answers with one or two memory reads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/pointer_map.h"

class RegionLookup {
public:
    static constexpr size_t kNone = ~size_t{0};

    RegionLookup() = default;
    // `regions` ascending and apart; kept by reference.
    explicit RegionLookup(const std::vector<MapRegion>& regions);

    // The index of the region holding `address`, or kNone.
    size_t Find(uint64_t address) const {
        if (address < low || address >= high) return kNone;
        const uint64_t granule = address >> kGranuleShift;
        for (size_t at = Slot(granule);; at = (at + 1) & mask) {
            const Entry& entry = table[at];
            if (entry.granule == granule) {
                // The granule's regions in order, from the first that ends above its start.
                for (size_t r = entry.first; r < regions->size() && (*regions)[r].base <= address; ++r)
                    if (address - (*regions)[r].base < (*regions)[r].size) return r;
                return kNone;
            }
            if (entry.granule == kEmpty) return kNone;
        }
    }
    // The index of the first region that ends above `address` (the one holding it, or the
    // next one up), or the number of regions.
    size_t FirstEndingAbove(uint64_t address) const;

private:
    static constexpr unsigned kGranuleShift = 20;
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    struct Entry {
        uint64_t granule = kEmpty;
        uint64_t first = 0;
    };
    size_t Slot(uint64_t granule) const { return static_cast<size_t>((granule * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

    const std::vector<MapRegion>* regions = nullptr;
    uint64_t low = 0, high = 0;
    std::vector<Entry> table;  // open addressing, a power of two at least twice the granules
    size_t mask = 0;
};
