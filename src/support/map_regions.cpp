#include "support/map_regions.h"

#include <algorithm>
#include <bit>

namespace {
// At most about this many stretches, whatever the span of the regions.
constexpr unsigned kSlotBits = 17;
}  // namespace

RegionLookup::RegionLookup(const std::vector<MapRegion>& list) : regions(&list) {
    if (list.empty()) return;
    low = list.front().base;
    high = list.back().End();
    const auto spanBits = static_cast<unsigned>(std::bit_width(high - low));
    shift = std::max(30u, spanBits > kSlotBits ? spanBits - kSlotBits : 0u);
    const uint64_t slots = ((high - low - 1) >> shift) + 1;
    firstBySlot.resize(slots + 1);
    size_t region = 0;
    for (uint64_t s = 0; s <= slots; ++s) {
        const uint64_t start = low + (s << shift);
        while (region < list.size() && list[region].End() <= start) ++region;
        firstBySlot[s] = static_cast<uint32_t>(s == slots ? list.size() : region);
    }
}

size_t RegionLookup::FirstEndingAbove(uint64_t address) const {
    const auto at = std::upper_bound(regions->begin(), regions->end(), address,
                                     [](uint64_t a, const MapRegion& r) { return a < r.End(); });
    return static_cast<size_t>(at - regions->begin());
}
