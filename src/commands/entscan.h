#pragma once
// entscan: from the player's stat block to the game's array of entity pointers, its
// player slot and the life offset inside an entity.

#include <cstdint>

#include "core/memory_reader.h"

void EntScan(IMemoryReader& reader, uint64_t statAddr);
