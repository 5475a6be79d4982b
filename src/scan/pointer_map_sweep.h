#pragma once
// The sweep behind `ptrmap`: every readable region read once through the shared sweep
// pipeline, each chunk's pointers (aligned cells whose value lies in a readable region) coded
// into a block on the reading thread that read it, and the blocks written in address order.

#include <cstdint>
#include <vector>

#include "core/memory_reader.h"
#include "core/regions.h"
#include "support/pointer_map.h"
#include "support/pointer_map_file.h"

// The regions a memory-wide sweep reads (ForEachSweepRegion), as a map lists them.
std::vector<MapRegion> SweepRegions(IMemoryReader& reader);

// Reads `regions` (as SweepRegions listed them) and hands every chunk's block to `writer`,
// whose Start has been called. A chunk that does not read whole is read again page by page.
// False when the writer failed.
bool SweepPointerMap(IMemoryReader& reader, const std::vector<MapRegion>& regions, PointerMapWriter& writer);
