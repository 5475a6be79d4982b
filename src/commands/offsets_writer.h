#pragma once
// The hand-over of the static chain bridge closes: reported on the console and in the
// report log, and stored in offsets.toml beside the executable.

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex.h"

// What every chain of one bridge run shares: the stat block searched for and the base of
// the game executable.
struct ChainBinding {
    uint64_t target = 0;
    uint64_t mainBase = 0;
};

// Reports the chain and replaces offsets.toml with it. `offsets` (1 to 5) are applied in
// order from the value read at staticCell.
void checkChain(const ChainBinding& bound, uint64_t staticCell, const std::string& description,
                const std::vector<uint64_t>& offsets);
