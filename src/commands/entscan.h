#pragma once
// entscan: from the player's stat block to the game's array of entity pointers, its
// player slot and the life offset inside an entity.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

void EntScan(IMemoryReader& reader, uint64_t statAddr);

struct EntScanOptions {
    uint64_t statAddress = 0;
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
EntScanOptions ReadEntScanWords(const Arguments& args);

// How far below the stat block a player slot may point, how many slots are read on either
// side of it, how many entities with a life a candidate needs, and how many are printed.
inline constexpr uint64_t kEntScanMaxStatOffset = 0x40000;
inline constexpr int32_t kEntScanSlotReach = 128;
inline constexpr size_t kEntScanPrintedEntities = 30;
inline constexpr int32_t kEntScanMinLiveEntities = 8;
