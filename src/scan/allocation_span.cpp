/*
 * Finds the allocation that holds an address by querying its region, taking that region's
 * allocation base and extending from it with AllocationSpanEnd, then logs the result.
 */
#include "scan/allocation_span.h"

#include "core/hex.h"
#include "core/regions.h"
#include "scan/memory_sweep.h"
#include "support/report_log.h"

bool FindAllocationSpan(IMemoryReader& reader, uint64_t address, AllocationSpan& span) {
    RegionInfo region;
    if (!reader.QueryRegion(address, region)) {
        AppendReport("[ERROR] VirtualQueryEx that bai");
        return false;
    }
    span.base = region.allocationBase;
    span.end = AllocationSpanEnd(reader, span.base, kMaxAllocationSpan);
    // The logged span is end minus base: base 0x10000 and end 0x13000 log span=0x3000.
    AppendReport("  Allocation: base=" + HexText(span.base) + " span=" + HexText(span.end - span.base));
    return true;
}
