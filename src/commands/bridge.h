#pragma once
// bridge: one static pointer chain from the game executable to the player's stat block,
// found backwards in up to four passes and stored in offsets.toml.

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_target.h"
#include "support/command_words.h"

// A target of 0 is taken from the first line of player_candidates.txt.
void BridgeSearch(const GameTarget& game, uint64_t target);

// What every chain of one bridge run shares: the stat block searched for and the base of
// the game executable.
struct ChainBinding {
    uint64_t target = 0;
    uint64_t mainBase = 0;
};

// The hand-over of a chain bridge closes: reported on the console and in the report log,
// and stored in offsets.toml beside the executable (replaced whole; a file that cannot be
// written is left unsaid). `offsets` (1 to 5) are applied in order from the value read at
// staticCell.
void checkChain(const ChainBinding& bound, uint64_t staticCell, const std::string& description,
                const std::vector<uint64_t>& offsets);

struct BridgeOptions {
    uint64_t target = 0;  // 0: the first line of player_candidates.txt
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
BridgeOptions ReadBridgeWords(const Arguments& args);

// The largest offset of a link, and the passes a search makes at most.
inline constexpr uint64_t kBridgeMaxLinkOffset = 0x400;
inline constexpr int kBridgePasses = 4;
