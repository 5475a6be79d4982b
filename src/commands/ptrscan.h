#pragma once
// ptrscan: static pointer chains of up to three levels from the game executable to an
// address (normally the life value scan-hp found).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/game_target.h"
#include "support/command_words.h"

// Level-2 cells kept whole for level 3 (16 bytes each); past this number only those a
// static cell can lead to are kept.
inline constexpr size_t kPtrScanKeyBudget = size_t{1} << 21;

void PtrScan(const GameTarget& game, uint64_t target, size_t keyBudget = kPtrScanKeyBudget);

struct PtrScanOptions {
    uint64_t target = 0;
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
PtrScanOptions ReadPtrScanWords(const Arguments& args);

// The largest offset of a link, and how many level-3 chains the report log lists.
inline constexpr uint64_t kPtrScanMaxLinkOffset = 0x10000;
inline constexpr size_t kPtrScanListedChains = 25;
