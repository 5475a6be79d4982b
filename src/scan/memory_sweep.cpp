#include "scan/memory_sweep.h"

#include <utility>

#include "core/regions.h"

ProgressLine SweepProgress(IMemoryReader& reader, ProgressLine::Count matches) {
    return ProgressLine(
        ProgressUnit::Bytes,
        [&reader] {
            uint64_t bytes = 0;
            ForEachSweepRegion(reader, [&](const RegionInfo& region) {
                bytes += region.regionSize;
                return true;
            });
            return bytes;
        },
        std::move(matches));
}
