#pragma once
// ptrscan: static pointer chains of up to three levels from the game executable to an
// address (normally the life value scan-hp found).

#include <cstddef>
#include <cstdint>

#include "core/game_target.h"

// Level-2 cells kept whole for level 3 (16 bytes each); past this number only those a
// static cell can lead to are kept.
inline constexpr size_t kPtrScanKeyBudget = size_t{1} << 21;

void PtrScan(const GameTarget& game, uint64_t target, size_t keyBudget = kPtrScanKeyBudget);
