#pragma once
// The region rules, all of them: which regions of the game a command reads, walked with the
// reader's region query (VirtualQueryEx's answers on every platform).

#include <algorithm>
#include <cstdint>
#include <functional>

#include "core/memory_reader.h"

// Lowest address any sweep starts from.
inline constexpr uint64_t kSweepStart = 0x10000;
// Largest region the memory-wide sweeps read (512 MiB); larger ones are skipped whole.
inline constexpr uint64_t kMaxScanRegion = 0x20000000;
// How far the allocation-span walks of scan-float and ptrscan go (256 MiB).
inline constexpr uint64_t kMaxAllocationSpan = 0x10000000;

using RegionRecordVisitor = std::function<bool(const RegionInfo&)>;

// Whether a region can be read at all: committed, protection nonzero and neither
// no-access nor guard. Window scans read every such region they meet.
bool IsReadableRegion(const RegionInfo& region);

// Walks the regions from `start` upward, handing each region record to `visit` until the
// query fails, the addresses wrap or `visit` says stop.
void ForEachRegionFrom(IMemoryReader& reader, uint64_t start, const RegionRecordVisitor& visit);

// The memory-wide sweep's rule: readable (IsReadableRegion) and at most kMaxScanRegion,
// from kSweepStart upward. onRegion returns false to end the walk.
void ForEachSweepRegion(IMemoryReader& reader, const RegionRecordVisitor& onRegion);
// The same rule for the regions met from `start` upward that start below `end` (a module's
// image: a mapping that holds its base may start below kSweepStart on Linux).
void ForEachSweepRegionIn(IMemoryReader& reader, uint64_t start, uint64_t end, const RegionRecordVisitor& onRegion);

// A window's rule: every readable region met from `start` upward, each from its own base
// and cut at `end`, with no cap on its size (the window or allocation named is read whole).
// onRegion(base, size) returns false to end the walk.
void ForEachWindowRegion(IMemoryReader& reader, uint64_t start, uint64_t end,
                         const std::function<bool(uint64_t base, uint64_t size)>& onRegion);

// The end of the consecutive regions that share the allocation base `allocationBase`,
// walked upward from that base; the region that first takes the span past `maxSpan` is
// the last one counted. A region that would not move the walk forward ends it.
uint64_t AllocationSpanEnd(IMemoryReader& reader, uint64_t allocationBase, uint64_t maxSpan);

// The walks behind a reader's ForEachReadableRegion (ForEachSweepRegion) and
// ForEachPrivateWritableRegion, for any reader that answers region queries; false when the
// reader is not attached.
bool WalkReadableRegions(IMemoryReader& reader, const RegionVisitor& visit);
bool WalkPrivateWritableRegions(IMemoryReader& reader, const RegionVisitor& visit);
