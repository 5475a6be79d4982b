#pragma once
// ptrdeep: a breadth-first search backwards from an address, level by level, until a cell
// inside any module of the game is found; prints the chain from it to the address.

#include <cstdint>

#include "core/game_target.h"

void PtrDeep(const GameTarget& game, uint64_t target, uint64_t maxOff, int32_t maxDepth);
