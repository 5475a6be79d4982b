#include "core/regions.h"

namespace {
constexpr uint64_t kMaxPrivateWritableRegion = 0x10000000;
}  // namespace

bool IsReadableRegion(const RegionInfo& region) {
    return region.state == kMemCommit && region.protect != 0 && (region.protect & (kPageNoAccess | kPageGuard)) == 0;
}

void ForEachRegionFrom(IMemoryReader& reader, uint64_t start, const RegionRecordVisitor& visit) {
    uint64_t address = start;
    RegionInfo region;
    while (reader.QueryRegion(address, region)) {
        if (!visit(region)) return;
        const uint64_t next = region.baseAddress + region.regionSize;
        if (next <= region.baseAddress) return;
        address = next;
    }
}

void ForEachSweepRegionIn(IMemoryReader& reader, uint64_t start, uint64_t end, const RegionRecordVisitor& onRegion) {
    ForEachRegionFrom(reader, start, [&](const RegionInfo& region) {
        if (region.baseAddress >= end) return false;
        return !IsReadableRegion(region) || region.regionSize > kMaxScanRegion || onRegion(region);
    });
}

void ForEachSweepRegion(IMemoryReader& reader, const RegionRecordVisitor& onRegion) {
    ForEachSweepRegionIn(reader, kSweepStart, UINT64_MAX, onRegion);
}

void ForEachWindowRegion(IMemoryReader& reader, uint64_t start, uint64_t end,
                         const std::function<bool(uint64_t base, uint64_t size)>& onRegion) {
    if (start >= end) return;
    ForEachRegionFrom(reader, start, [&](const RegionInfo& region) {
        if (region.baseAddress >= end) return false;
        const uint64_t cut = std::min(region.baseAddress + region.regionSize, end);  // 0 past the top
        return !IsReadableRegion(region) || region.baseAddress >= cut ||
               onRegion(region.baseAddress, cut - region.baseAddress);
    });
}

uint64_t AllocationSpanEnd(IMemoryReader& reader, uint64_t allocationBase, uint64_t maxSpan) {
    uint64_t spanHi = allocationBase;
    RegionInfo part;
    while (reader.QueryRegion(spanHi, part) && part.allocationBase == allocationBase) {
        if (spanHi + part.regionSize <= spanHi) break;
        spanHi += part.regionSize;
        if (spanHi - allocationBase > maxSpan) break;
    }
    return spanHi;
}

bool WalkReadableRegions(IMemoryReader& reader, const RegionVisitor& visit) {
    if (!reader.IsAttached()) return false;
    ForEachSweepRegion(reader, [&](const RegionInfo& region) { return visit(region.baseAddress, region.regionSize); });
    return true;
}

bool WalkPrivateWritableRegions(IMemoryReader& reader, const RegionVisitor& visit) {
    if (!reader.IsAttached()) return false;
    ForEachRegionFrom(reader, kSweepStart, [&](const RegionInfo& region) {
        const bool accepted = region.state == kMemCommit && region.type == kMemPrivate &&
                              (region.protect & kPageReadWrite) != 0 && region.regionSize >= 0x1000 &&
                              region.regionSize <= kMaxPrivateWritableRegion;
        return !accepted || visit(region.baseAddress, region.regionSize);
    });
    return true;
}
