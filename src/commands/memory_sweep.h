#pragma once
// The memory-wide sweep that the value scanners and the pointer pass share: regions from
// 0x10000 upward, read in 1 MiB chunks through one reused buffer.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/memory_reader.h"

inline constexpr uint64_t kSweepChunk = 0x100000;

// The regions a memory-wide sweep reads: readable (IsReadableRegion) and at most
// 512 MiB. onRegion(const RegionInfo&) returns false to end the sweep.
template <typename OnRegion>
void ForEachSweepRegion(IMemoryReader& reader, OnRegion&& onRegion) {
    ForEachRegionFrom(reader, kSweepStart, [&](const RegionInfo& region) {
        if (!IsReadableRegion(region) || region.regionSize > kMaxScanRegion) return true;
        return onRegion(region);
    });
}

// Reads [base, base + size) in chunks of kSweepChunk bytes, chunk offsets 0, 1 MiB, ...
// while offset + minLength <= size; the last chunk has the exact remaining length. A
// chunk that cannot be read is skipped. onChunk(address, data, length) sees each chunk
// read; `buffer` is resized once and reused.
template <typename OnChunk>
void ReadRegionInChunks(IMemoryReader& reader, uint64_t base, uint64_t size, uint64_t minLength,
                        std::vector<uint8_t>& buffer, OnChunk&& onChunk) {
    if (buffer.size() < kSweepChunk) buffer.resize(kSweepChunk);
    for (uint64_t offset = 0; offset + minLength <= size && offset < size; offset += kSweepChunk) {
        const uint64_t n = std::min(kSweepChunk, size - offset);
        if (!reader.Read(base + offset, buffer.data(), static_cast<size_t>(n))) continue;
        onChunk(base + offset, static_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n));
    }
}

// How far the allocation-span walks of scan-float and ptrscan go (256 MiB).
inline constexpr uint64_t kMaxAllocationSpan = 0x10000000;

// The end of the consecutive regions that share the allocation base `allocationBase`,
// walked upward from that base; the region that first takes the span past `maxSpan` is
// the last one counted. A region that would not move the walk forward ends it.
inline uint64_t AllocationSpanEnd(IMemoryReader& reader, uint64_t allocationBase, uint64_t maxSpan) {
    uint64_t spanHi = allocationBase;
    RegionInfo part;
    while (reader.QueryRegion(spanHi, part) && part.allocationBase == allocationBase) {
        if (spanHi + part.regionSize <= spanHi) break;
        spanHi += part.regionSize;
        if (spanHi - allocationBase > maxSpan) break;
    }
    return spanHi;
}
