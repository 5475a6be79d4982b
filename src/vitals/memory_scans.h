#pragma once
// Sweeps of all readable memory built on the vitals matcher.

#include <cstdint>
#include <vector>

#include "core/memory_reader.h"
#include "vitals/vitals_fingerprint.h"

namespace vitals_fingerprint {

// Life components anywhere in memory, found through the words equal to the expected
// maximum energy shield: the best maxHits of the whole sweep, best score first (the first
// found among equals). Needs maxEs.
std::vector<LifeMatch> ScanHeap(IMemoryReader& reader, const Expected& expected, uint64_t maxHits, ScanStats* stats);

// (current, maximum) pairs with maximum `max` and current `cur` (0xFFFFFFFF: any current
// value up to twice the maximum), in the order found, at most maxHits.
std::vector<PairHit> ScanCurMaxPair(IMemoryReader& reader, uint32_t cur, uint32_t max, uint64_t maxHits,
                                    ScanStats* stats);

}  // namespace vitals_fingerprint
