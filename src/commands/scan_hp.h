#pragma once
// `scan-hp`: every address holding the life value, narrowed run by run in
// hp_candidates.txt beside the executable.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"

// A full scan when both file names are empty; otherwise a rescan of `rescan` (keep the
// addresses now holding `value`) or of `rescanChanged` (keep those no longer holding it).
void ScanHp(IMemoryReader& reader, uint32_t value, const std::string& rescan,
            const std::string& rescanChanged);
