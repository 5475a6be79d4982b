#pragma once
// Recognising the character's life component by the pool maxima the user reads off the
// screen: a (current, maximum) life pair with the energy shield, ward, mana and spirit
// pairs at their usual offsets after it, or nearby.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "vitals/nearby_memory.h"
#include "vitals/vitals_fingerprint.h"

namespace vitals_fingerprint {

// Preferred offsets of the pools' current words from the life component's start.
inline constexpr int32_t kEsOffset = 12;
inline constexpr int32_t kWardOffset = 32;
inline constexpr int32_t kManaOffset = 1056;
inline constexpr int32_t kManaSecondOffset = 24;
inline constexpr int32_t kSpiritOffset = 1100;

// True with `out` filled when a life component starting at `address` fits `expected`;
// otherwise false and `out` is the default LifeMatch.
bool MatchLifeAt(IMemoryReader& reader, uint64_t address, const Expected& expected, LifeMatch& out);
// The same through a view whose reads may be served from bytes already read.
bool MatchLifeAt(NearbyMemory& memory, uint64_t address, const Expected& expected, LifeMatch& out);

// Tries the matcher at, around and behind the local player that `holder`'s word at +0x10
// points to.
bool FindLifeNearPlayer(IMemoryReader& reader, uint64_t holder, const Expected& expected, LifeMatch& out);

// One line for logs and the live label file.
std::string DescribeLife(const LifeMatch& match);

}  // namespace vitals_fingerprint
