#include "support/chain_list.h"

#include <algorithm>
#include <system_error>

#include "support/candidate_file.h"

ModuleChain ChainList::At(size_t i) const {
    ModuleChain chain;
    chain.module = modules[entries[i].module];
    chain.rva = entries[i].rva;
    for (size_t k = 0; k < entries[i].offsetCount; ++k) chain.offsets.push_back(Offset(i, k));
    return chain;
}

void ChainList::Add(const ModuleChain& chain) {
    AddEntry(chain.module, chain.rva, chain.offsets.data(), chain.offsets.size());
}

void ChainList::Add(const ChainParts& chain) { AddEntry(chain.module, chain.rva, chain.offsets, chain.offsetCount); }

void ChainList::AddEntry(std::string_view module, uint64_t rva, const uint64_t* chainOffsets, size_t count) {
    StoredChain entry;
    entry.rva = rva;
    entry.firstOffset = offsets.size();
    entry.offsetCount = static_cast<uint32_t>(count);
    // Lines in a row mostly name the same module.
    if (lastModule >= modules.size() || modules[lastModule] != module) {
        const auto named = std::find(modules.begin(), modules.end(), module);
        lastModule = static_cast<uint32_t>(named - modules.begin());
        if (named == modules.end()) modules.emplace_back(module);
    }
    entry.module = lastModule;
    offsets.insert(offsets.end(), chainOffsets, chainOffsets + count);
    entries.push_back(entry);
}

void ChainList::Clear() {
    entries.clear();
    offsets.clear();
    badLines = 0;
}

void ChainList::Reserve(size_t chains, size_t offsetsEach) {
    entries.reserve(chains);
    offsets.reserve(chains * offsetsEach);
}

namespace {

// onChain(chain) for every chain of the file, in file order, and onBad() for every line
// that is no chain (blank lines are neither). False when the file cannot be opened.
template <typename OnChain, typename OnBad>
bool ForEachChainLine(const std::filesystem::path& path, OnChain&& onChain, OnBad&& onBad) {
    ChainParts chain;
    return ForEachTextLine(path, kLongestChainLine + 1, [&](std::string_view line) {
        if (ParseChainParts(line, chain)) onChain(static_cast<const ChainParts&>(chain));
        else if (!std::all_of(line.begin(), line.end(), [](char c) { return IsChainBlank(c) || c == '\r'; })) onBad();
    });
}

}  // namespace

bool ReadChainFile(const std::filesystem::path& path, ChainList& out) {
    out = ChainList{};
    // A line of a module name and three offsets is some 40 characters; memory reserved and
    // never written costs nothing.
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    if (!error) out.Reserve(static_cast<size_t>(bytes / 32), 4);
    return ForEachChainLine(path, [&](const ChainParts& chain) { out.Add(chain); }, [&] { ++out.badLines; });
}

bool ForEachChainBlock(const std::filesystem::path& path, size_t blockSize,
                       const std::function<void(const ChainList& block)>& onBlock) {
    ChainList block;
    block.Reserve(blockSize, 4);
    const bool opened = ForEachChainLine(
        path,
        [&](const ChainParts& chain) {
            block.Add(chain);
            if (block.size() < blockSize) return;
            onBlock(block);
            block.Clear();
        },
        [&] { ++block.badLines; });
    if (opened && (block.size() != 0 || block.badLines != 0)) onBlock(block);
    return opened;
}

