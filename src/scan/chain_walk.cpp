#include "scan/chain_walk.h"

#include <span>

namespace {

// Adds a read of `address` after `reads[0, count)` unless the last one reads it already,
// and returns the entry that does: chains in a row mostly read the same cell. Only the
// address is set: the batched read sets the rest of every entry.
template <typename T>
uint32_t EntryFor(ValueRead<T>* reads, size_t& count, uint64_t address) {
    if (count == 0 || reads[count - 1].address != address) reads[count++].address = address;
    return static_cast<uint32_t>(count - 1);
}

}  // namespace

const std::vector<ChainEnd>& ChainWalker::Walk(const ChainList& chains) {
    Start(chains, true);
    FollowLinks(chains);
    ReadEnds();
    FillEnds();
    return ends;
}

// Followers end as the chains they follow, so no chain ends on the value unless one of the
// chains followed to their end does.
const std::vector<uint32_t>& ChainWalker::WalkTo(const ChainList& chains, uint32_t value) {
    endingOn.clear();
    Start(chains, false);
    FollowLinks(chains);
    ReadEnds();
    bool any = false;
    for (size_t k = 0; k < words.count; ++k) any |= words.items[k].ok && words.items[k].value == value;
    if (!any) return endingOn;
    ends.assign(chains.size(), ChainEnd{});  // those that never started cannot be read
    FillEnds();
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].status == ChainEnd::Status::Read && ends[i].value == value)
            endingOn.push_back(static_cast<uint32_t>(i));
    }
    return endingOn;
}

// Each chain's first cell: its module's base plus its RVA (none when the module is missing or
// the RVA lies past it). Chains in a row that read the same cell share its entry: cellOf[k]
// is the entry of chain walking[k]. Every chain's end is made ready only when asked for.
void ChainWalker::Start(const ChainList& chains, bool everyEnd) {
    if (everyEnd) ends.assign(chains.size(), ChainEnd{});
    const size_t moduleCount = chains.ModuleNames().size();
    moduleBase.assign(moduleCount, 0);
    moduleSize.assign(moduleCount, 0);
    moduleLoaded.assign(moduleCount, false);
    for (size_t m = 0; m < moduleCount; ++m) {
        ModuleInfo module;
        moduleLoaded[m] = modules.Find(chains.ModuleNames()[m], module);
        if (!moduleLoaded[m]) continue;
        moduleBase[m] = module.base;
        moduleSize[m] = module.size;
    }
    // Each chain that starts goes to the walk with its first cell.
    at.resize(chains.size());
    uint32_t* chain = walking.Fresh(chains.size());
    QwordRead* cell = cells.Fresh(chains.size());
    uint32_t* entry = cellOf.Fresh(chains.size());
    size_t count = 0, cellCount = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
        const uint32_t m = chains.ModuleIndex(i);
        const uint64_t rva = chains.Rva(i);
        if (rva < moduleSize[m]) {
            entry[count] = EntryFor(cell, cellCount, moduleBase[m] + rva);
            chain[count++] = static_cast<uint32_t>(i);
        } else if (everyEnd && !moduleLoaded[m]) {
            ends[i].status = ChainEnd::Status::NoModule;
        }
    }
    walking.count = cellOf.count = count;
    cells.count = cellCount;
}

// Link k: a = the 8-byte value at at[i]; chains with more links go on to a + offset k,
// the others end at a + their last offset. The batched read sorts the addresses and reads
// each span once, so chains that share a cell share its read.
void ChainWalker::FollowLinks(const ChainList& chains) {
    ending.Fresh(walking.count);
    words.Fresh(walking.count);
    wordOf.Fresh(walking.count);
    follows.Fresh(walking.count);
    for (size_t link = 0; walking.count != 0; ++link) {
        ReadQwords(reader, std::span<QwordRead>(cells.items.data(), cells.count));
        FollowLink(chains, link);
    }
}

// One link of every walking chain: those that go on have their next cells gathered, those
// that end their word. A chain that goes on from the address of the chain before it, with
// the same offsets, or ends where it ends, is that chain's follower from here on: chains of
// a list mostly share every link after their first, and are walked on as one.
void ChainWalker::FollowLink(const ChainList& chains, size_t link) {
    const size_t count = walking.count;
    const uint32_t* chain = walking.items.data();
    const QwordRead* cell = cells.items.data();
    const uint32_t* entry = cellOf.items.data();
    uint32_t* going = next.Fresh(count);
    QwordRead* nextCell = nextCells.Fresh(count);
    uint32_t* nextEntry = nextCellOf.Fresh(count);
    uint32_t* ended = ending.items.data();
    WordRead* word = words.items.data();
    uint32_t* wordEntry = wordOf.items.data();
    std::pair<uint32_t, uint32_t>* follower = follows.items.data();
    size_t goingCount = 0, nextCellCount = 0, endedCount = ending.count, wordCount = words.count;
    size_t followerCount = follows.count;
    uint64_t* end = at.data();
    // The chain last walked on (not a follower) and what it read: a chain that read the same
    // value and shares its offsets walks on as it does, with no more asked.
    constexpr uint32_t kNone = UINT32_MAX;
    uint32_t lead = kNone;
    uint64_t leadValue = 0, leadFirst = 0;
    size_t leadCount = 0;
    for (size_t k = 0; k < count; ++k) {
        const QwordRead& read = cell[entry[k]];
        if (!read.ok) continue;
        const uint32_t i = chain[k];
        const uint64_t first = chains.FirstOffset(i);
        const size_t offsetCount = chains.OffsetCount(i);
        if (read.value == leadValue && first == leadFirst && offsetCount == leadCount && lead != kNone) {
            follower[followerCount++] = {i, lead};
            continue;
        }
        leadValue = read.value;
        leadFirst = first;
        leadCount = offsetCount;
        const uint64_t address = read.value + chains.Offset(i, link);
        if (link + 1 == offsetCount) {
            if (endedCount != 0 && word[wordCount - 1].address == address) {
                lead = ended[endedCount - 1];
                follower[followerCount++] = {i, lead};
                continue;
            }
            end[i] = address;
            wordEntry[endedCount] = EntryFor(word, wordCount, address);
            ended[endedCount++] = lead = i;
        } else {
            if (goingCount != 0 && nextCell[nextCellCount - 1].address == address) {
                const uint32_t before = going[goingCount - 1];
                if (chains.FirstOffset(before) == first && chains.OffsetCount(before) == offsetCount) {
                    lead = before;
                    follower[followerCount++] = {i, lead};
                    continue;
                }
            }
            nextEntry[goingCount] = EntryFor(nextCell, nextCellCount, address);
            going[goingCount++] = lead = i;
        }
    }
    next.count = nextCellOf.count = goingCount;
    nextCells.count = nextCellCount;
    ending.count = wordOf.count = endedCount;
    words.count = wordCount;
    follows.count = followerCount;
    std::swap(walking, next);
    std::swap(cells, nextCells);
    std::swap(cellOf, nextCellOf);
}

// The 32-bit word where each chain that was followed to its end ends.
void ChainWalker::ReadEnds() { ReadWords(reader, std::span<WordRead>(words.items.data(), words.count)); }

// The end of every chain; followers end as the chains they follow (the last found first: a
// chain followed may have become a follower itself later on). Chains that never started keep
// what they were given before.
void ChainWalker::FillEnds() {
    for (size_t k = 0; k < ending.count; ++k) {
        const uint32_t i = ending.items[k];
        const WordRead& word = words.items[wordOf.items[k]];
        ends[i].address = at[i];
        if (!word.ok) continue;
        ends[i].status = ChainEnd::Status::Read;
        ends[i].value = word.value;
    }
    for (size_t k = follows.count; k-- > 0;) ends[follows.items[k].first] = ends[follows.items[k].second];
}

std::vector<ChainEnd> WalkChains(IMemoryReader& reader, const GameModules& modules, const ChainList& chains) {
    ChainWalker walker(reader, modules);
    return walker.Walk(chains);
}
