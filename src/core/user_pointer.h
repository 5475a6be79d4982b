#pragma once
// The shape of a pointer into the game's user memory, as the pointer searches judge values.

#include <cstdint>

#include "core/regions.h"

// The pointer rule's ceiling: the lower half of a 48-bit address space. Looser than
// kUserSpaceEnd, the end of what a region query answers for.
inline constexpr uint64_t kLargestUserPointer = (uint64_t{1} << 47) - 1;

// kSweepStart <= p <= kLargestUserPointer (0x10000 to 0x7FFFFFFFFFFF).
inline bool IsValidUserPointer(uint64_t p) { return p >= kSweepStart && p <= kLargestUserPointer; }
