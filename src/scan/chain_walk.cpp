#include "scan/chain_walk.h"

const std::vector<ChainEnd>& ChainWalker::Walk(const ChainList& chains) {
    Start(chains);
    FollowLinks(chains);
    ReadEnds();
    return ends;
}

// Each chain's first cell: its module's base plus its RVA (none when the module is missing or
// the RVA lies past it).
void ChainWalker::Start(const ChainList& chains) {
    ends.assign(chains.size(), ChainEnd{});
    std::vector<ModuleInfo> bases(chains.ModuleNames().size());
    std::vector<bool> loaded(bases.size());
    for (size_t m = 0; m < bases.size(); ++m) loaded[m] = modules.Find(chains.ModuleNames()[m], bases[m]);

    at.resize(chains.size());
    walking.clear();
    for (size_t i = 0; i < chains.size(); ++i) {
        const ModuleInfo& module = bases[chains.ModuleIndex(i)];
        if (!loaded[chains.ModuleIndex(i)]) {
            ends[i].status = ChainEnd::Status::NoModule;
        } else if (chains.Rva(i) < module.size) {
            at[i] = module.base + chains.Rva(i);
            walking.push_back(i);
        }
    }
}

// Link k: a = the 8-byte value at at[i]; chains with more links go on to a + offset k,
// the others end at a + their last offset. cells[k] is the cell of chain walking[k]: the
// batched read sorts the addresses and reads each span once, so chains that share a
// cell share its read.
// Chains in a row that read the same cell (chains of a list share their first links)
// share its entry too: cellOf[k] is the entry of chain walking[k].
void ChainWalker::FollowLinks(const ChainList& chains) {
    ending.clear();
    for (size_t link = 0; !walking.empty(); ++link) {
        cells.clear();
        cellOf.clear();
        for (const size_t i : walking) {
            if (cells.empty() || cells.back().address != at[i]) cells.push_back({at[i], 0, false});
            cellOf.push_back(static_cast<uint32_t>(cells.size() - 1));
        }
        ReadQwords(reader, cells);
        next.clear();
        for (size_t k = 0; k < walking.size(); ++k) {
            const size_t i = walking[k];
            const QwordRead& cell = cells[cellOf[k]];
            if (!cell.ok) continue;
            at[i] = cell.value + chains.Offset(i, link);
            (link + 1 < chains.OffsetCount(i) ? next : ending).push_back(i);
        }
        walking.swap(next);
    }
}

// The 32-bit word where each chain that was followed to its end ends.
void ChainWalker::ReadEnds() {
    words.clear();
    cellOf.clear();
    for (const size_t i : ending) {
        if (words.empty() || words.back().address != at[i]) words.push_back({at[i], 0, false});
        cellOf.push_back(static_cast<uint32_t>(words.size() - 1));
    }
    ReadWords(reader, words);
    for (size_t k = 0; k < ending.size(); ++k) {
        const size_t i = ending[k];
        const WordRead& word = words[cellOf[k]];
        ends[i].address = at[i];
        if (!word.ok) continue;
        ends[i].status = ChainEnd::Status::Read;
        ends[i].value = word.value;
    }
}

std::vector<ChainEnd> WalkChains(IMemoryReader& reader, const GameModules& modules, const ChainList& chains) {
    ChainWalker walker(reader, modules);
    return walker.Walk(chains);
}
