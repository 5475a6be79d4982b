#pragma once
// `findplayer`: stat blocks {life, maximum, maximum}, narrowed in player_candidates.txt.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"

// A full scan for blocks of maximum life `maxHp` when `rescanFile` is empty; otherwise
// keeps the listed blocks whose first word now equals `newHp`.
void FindPlayer(IMemoryReader& reader, uint32_t maxHp, const std::string& rescanFile,
                int32_t newHp);
