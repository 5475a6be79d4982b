#pragma once
// Following the chains of a chain list in the running game, all of them together: one
// batch of reads per link, on the reading threads, each cell read once however many chains
// pass through it.

#include <cstdint>
#include <vector>

#include "core/game_target.h"
#include "scan/word_reads.h"
#include "support/chain_list.h"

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

// Walks chain lists one after another (the blocks of a long list), its lists keeping their
// room from list to list: a fresh million-entry list would fault in new pages every time.
class ChainWalker {
public:
    ChainWalker(IMemoryReader& gameReader, const GameModules& gameModules) : reader(gameReader), modules(gameModules) {}
    // The ends of the chains, in their order; valid until the next Walk.
    const std::vector<ChainEnd>& Walk(const ChainList& chains);

private:
    void Start(const ChainList& chains);
    void FollowLinks(const ChainList& chains);
    void ReadEnds();

    IMemoryReader& reader;
    const GameModules& modules;
    std::vector<ChainEnd> ends;
    std::vector<uint64_t> at;  // the cell chain i reads next
    std::vector<size_t> walking, next, ending;
    std::vector<QwordRead> cells;
    std::vector<uint32_t> cellOf;  // the entry in cells (or words) of each chain being read
    std::vector<WordRead> words;
};

std::vector<ChainEnd> WalkChains(IMemoryReader& reader, const GameModules& modules, const ChainList& chains);
