/*
 * Builds the granule hash table that Find probes, and answers FirstEndingAbove by binary search
 * over the same regions.
 */
#include "support/map_regions.h"

#include <algorithm>
#include <bit>

RegionLookup::RegionLookup(const std::vector<MapRegion>& list) : regions(&list) {
    // With no regions the table stays empty; low and high both stay 0, so Find returns kNone
    // before reading it.
    if (list.empty()) return;
    low = list.front().base;
    high = list.back().End();
    uint64_t granules = 0;
    for (const MapRegion& region : list)
        granules += ((region.End() - 1) >> kGranuleShift) - (region.base >> kGranuleShift) + 1;
    // At least twice the granules and at least 16, rounded up to a power of two so that mask can
    // wrap probes: 20 granules give 64 slots.
    const size_t size = std::bit_ceil(static_cast<size_t>(std::max<uint64_t>(granules * 2, 16)));
    table.resize(size);
    mask = size - 1;
    uint64_t last = kEmpty;
    for (size_t r = 0; r < list.size(); ++r)
        for (uint64_t g = list[r].base >> kGranuleShift; g <= (list[r].End() - 1) >> kGranuleShift; ++g) {
            // Regions ascend: a granule met by several is entered by the first of them.
            if (g == last) continue;
            last = g;
            size_t at = Slot(g);
            while (table[at].granule != kEmpty) at = (at + 1) & mask;
            table[at] = {g, r};
        }
}

size_t RegionLookup::FirstEndingAbove(uint64_t address) const {
    // upper_bound with this test finds the first region whose End is above the address.
    const auto at = std::upper_bound(regions->begin(), regions->end(), address,
                                     [](uint64_t a, const MapRegion& r) { return a < r.End(); });
    return static_cast<size_t>(at - regions->begin());
}
