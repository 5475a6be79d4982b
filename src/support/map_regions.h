#pragma once
// Which readable region of a pointer map holds an address: asked for every value of a map
// (tens of millions), so a table of the regions that meet each stretch of the address
// space answers most questions with one or two memory reads.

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
        if (regions->empty() || address < low || address >= high) return kNone;
        const uint64_t slot = (address - low) >> shift;
        size_t first = firstBySlot[slot], last = firstBySlot[slot + 1] + 1;
        if (last > regions->size()) last = regions->size();
        // The last region of the slot's few that starts at or below the address.
        while (first + 1 < last) {
            const size_t middle = (first + last) / 2;
            if ((*regions)[middle].base <= address)
                first = middle;
            else
                last = middle;
        }
        const MapRegion& region = (*regions)[first];
        return address >= region.base && address - region.base < region.size ? first : kNone;
    }
    // The index of the first region that ends above `address` (the one holding it, or the
    // next one up), or the number of regions.
    size_t FirstEndingAbove(uint64_t address) const;

private:
    const std::vector<MapRegion>* regions = nullptr;
    uint64_t low = 0, high = 0;
    unsigned shift = 30;
    // Per stretch of 2^shift bytes from `low`: the first region that ends above its start;
    // one more entry closes the table.
    std::vector<uint32_t> firstBySlot;
};
