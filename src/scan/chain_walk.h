#pragma once
// Following the chains of a chain list in the running game, all of them together: one
// batch of reads per link, on the reading threads, each cell read once however many chains
// pass through it.

#include <cstdint>
#include <vector>

#include "core/game_target.h"
#include "support/chain_file.h"

struct ChainEnd {
    enum class Status : uint8_t {
        Read,        // `address` holds `value`
        Unreadable,  // a link or the end cannot be read, or the RVA lies past the module
        NoModule,    // the game has no module of that name
    };
    Status status = Status::Unreadable;
    uint64_t address = 0;  // where the chain ends (when its links could be read)
    uint32_t value = 0;    // the 32-bit word there
};

std::vector<ChainEnd> WalkChains(IMemoryReader& reader, const GameModules& modules, const ChainList& chains);
