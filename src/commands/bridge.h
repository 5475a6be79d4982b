#pragma once
// bridge: one static pointer chain from the game executable to the player's stat block,
// found backwards in up to four passes and stored in offsets.toml.

#include <cstdint>

#include "core/game_target.h"

// A target of 0 is taken from the first line of player_candidates.txt.
void BridgeSearch(const GameTarget& game, uint64_t target);
