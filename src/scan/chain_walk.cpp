#include "scan/chain_walk.h"

#include "scan/word_reads.h"

namespace {

// Reads the value of type T at every address once and hands each chain its value.
template <typename T>
std::vector<ValueRead<T>> ReadOnce(IMemoryReader& reader, const std::vector<uint64_t>& addresses) {
    std::vector<ValueRead<T>> reads;
    reads.reserve(addresses.size());
    for (const uint64_t address : addresses) reads.push_back({address, 0, false});
    SortUniqueByAddress(reads);
    if constexpr (sizeof(T) == 8) ReadQwords(reader, reads);
    else ReadWords(reader, reads);
    return reads;
}

}  // namespace

std::vector<ChainEnd> WalkChains(IMemoryReader& reader, const GameModules& modules, const ChainList& chains) {
    std::vector<ChainEnd> ends(chains.size());
    std::vector<ModuleInfo> bases(chains.ModuleNames().size());
    std::vector<bool> loaded(bases.size());
    for (size_t m = 0; m < bases.size(); ++m) loaded[m] = modules.Find(chains.ModuleNames()[m], bases[m]);

    // `at[i]`: the cell chain i reads next, for the chains still walking (`walking`).
    std::vector<uint64_t> at(chains.size());
    std::vector<size_t> walking;
    for (size_t i = 0; i < chains.size(); ++i) {
        const ModuleInfo& module = bases[chains.ModuleIndex(i)];
        if (!loaded[chains.ModuleIndex(i)]) {
            ends[i].status = ChainEnd::Status::NoModule;
        } else if (chains.Rva(i) < module.size) {
            at[i] = module.base + chains.Rva(i);
            walking.push_back(i);
        }
    }
    // Link k: a = the 8-byte value at at[i]; chains with more links go on to a + offset k,
    // the others end at a + their last offset.
    std::vector<size_t> ending;
    for (size_t link = 0; !walking.empty(); ++link) {
        std::vector<uint64_t> cells;
        for (const size_t i : walking) cells.push_back(at[i]);
        const std::vector<QwordRead> values = ReadOnce<uint64_t>(reader, cells);
        std::vector<size_t> next;
        for (const size_t i : walking) {
            const QwordRead& cell = *FindRead(values, at[i]);
            if (!cell.ok) continue;
            at[i] = cell.value + chains.Offset(i, link);
            (link + 1 < chains.OffsetCount(i) ? next : ending).push_back(i);
        }
        walking = std::move(next);
    }
    std::vector<uint64_t> addresses;
    for (const size_t i : ending) addresses.push_back(at[i]);
    const std::vector<WordRead> words = ReadOnce<uint32_t>(reader, addresses);
    for (const size_t i : ending) {
        const WordRead& word = *FindRead(words, at[i]);
        ends[i].address = at[i];
        if (!word.ok) continue;
        ends[i].status = ChainEnd::Status::Read;
        ends[i].value = word.value;
    }
    return ends;
}
