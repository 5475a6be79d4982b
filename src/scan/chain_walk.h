#pragma once
// Following the chains of a chain list in the running game, all of them together: one
// batch of reads per link, on the reading threads, each cell read once however many chains
// pass through it.

#include <cstdint>
#include <utility>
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
    uint64_t address = 0;  // where the chain ends (when its links could be read)
    uint32_t value = 0;    // the 32-bit word there
    Status status = Status::Unreadable;
};

// Walks chain lists one after another (the blocks of a long list), its lists keeping their
// room from list to list: a fresh million-entry list would fault in new pages every time.
class ChainWalker {
public:
    ChainWalker(IMemoryReader& gameReader, const GameModules& gameModules) : reader(gameReader), modules(gameModules) {}
    // The ends of the chains, in their order; valid until the next Walk.
    const std::vector<ChainEnd>& Walk(const ChainList& chains);
    // The chains (their indexes, in order) that end on `value`, each with its end in End(i);
    // valid until the next walk. Only a block where some chain ends on it builds every
    // chain's end: most blocks of a long list have none.
    const std::vector<uint32_t>& WalkTo(const ChainList& chains, uint32_t value);
    const ChainEnd& End(size_t i) const { return ends[i]; }

private:
    // A buffer that keeps its room from block to block: only its first `count` entries count.
    template <typename T>
    struct Kept {
        std::vector<T> items;
        size_t count = 0;
        // Room for n entries, none of them counted.
        T* Fresh(size_t n) {
            if (items.size() < n) items.resize(n);
            count = 0;
            return items.data();
        }
    };

    void Start(const ChainList& chains, bool everyEnd);
    void FollowLinks(const ChainList& chains);
    void FollowLink(const ChainList& chains, size_t link);
    void ReadEnds();
    void FillEnds();

    IMemoryReader& reader;
    const GameModules& modules;
    std::vector<ChainEnd> ends;
    std::vector<uint32_t> endingOn;        // WalkTo's chains
    std::vector<uint64_t> at;              // where chain i ends (once it ends)
    Kept<uint32_t> walking, next, ending;  // chains (their indexes) at each step
    Kept<QwordRead> cells, nextCells;      // the cells the walking chains read next
    Kept<uint32_t> cellOf, nextCellOf;     // the entry in cells of each walking chain
    Kept<WordRead> words;                  // the words the chains end at
    Kept<uint32_t> wordOf;                 // the entry in words of each ending chain
    // Chains whose walk from here on is that of the chain before them (the same address and
    // the same offsets still to come): (chain, chain it ends as), in the order found.
    Kept<std::pair<uint32_t, uint32_t>> follows;
    std::vector<uint64_t> moduleBase, moduleSize;  // of the list's modules (size 0: not loaded)
    std::vector<bool> moduleLoaded;
};

std::vector<ChainEnd> WalkChains(IMemoryReader& reader, const GameModules& modules, const ChainList& chains);
