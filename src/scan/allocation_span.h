#pragma once
// The allocation that ptrscan and `scan-float init` search around an address: the
// consecutive regions sharing the allocation base of the region that holds it.

#include <cstdint>

#include "core/memory_reader.h"
#include "core/regions.h"

struct AllocationSpan {
    uint64_t base = 0;
    uint64_t end = 0;  // AllocationSpanEnd, at most a region past kMaxAllocationSpan
};

// Finds and logs the span ("  Allocation: base=0x... span=0x..."). False, with
// "[ERROR] VirtualQueryEx that bai" logged, when the region query fails.
bool FindAllocationSpan(IMemoryReader& reader, uint64_t address, AllocationSpan& span);
