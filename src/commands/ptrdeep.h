#pragma once
// ptrdeep: a breadth-first search backwards from an address, level by level, until a cell
// inside any module of the game is found; prints the chain from it to the address.

#include <cstdint>
#include <string>

#include "core/game_target.h"
#include "support/command_words.h"

void PtrDeep(const GameTarget& game, uint64_t target, uint64_t maxOff, int32_t maxDepth);

inline constexpr uint64_t kDefaultDeepMaxOffset = 0x2000;
inline constexpr int32_t kDefaultDeepMaxDepth = 6;

struct PtrDeepOptions {
    uint64_t target = 0;
    uint64_t maxOffset = kDefaultDeepMaxOffset;
    int32_t maxDepth = kDefaultDeepMaxDepth;
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
PtrDeepOptions ReadPtrDeepWords(const Arguments& args);

// The cells a depth adds at most.
inline constexpr size_t kPtrDeepCellsPerDepth = 50000;
