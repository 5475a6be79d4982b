#pragma once
// A chain list held in memory and read from a file (the line format: chain_format.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/chain_format.h"
#include "support/line_block.h"

// The chains of a file, held compactly: millions of them fit in tens of megabytes.
class ChainList {
public:
    size_t size() const { return entries.size(); }
    ModuleChain At(size_t i) const;
    // The index of the module name of chain i in ModuleNames().
    uint32_t ModuleIndex(size_t i) const { return entries[i].module; }
    const std::vector<std::string>& ModuleNames() const { return modules; }
    uint64_t Rva(size_t i) const { return entries[i].rva; }
    size_t OffsetCount(size_t i) const { return entries[i].offsetCount; }
    uint64_t Offset(size_t i, size_t k) const { return offsets[entries[i].firstOffset + k]; }
    // The OffsetCount(i) offsets of chain i.
    const uint64_t* Offsets(size_t i) const { return offsets.data() + entries[i].firstOffset; }
    // Chain i's line (FormatChain's text) at the end of `lines`.
    void WriteLine(size_t i, LineBlock& lines) const;

    void Add(const ModuleChain& chain);
    void Add(const ChainParts& chain);
    // The stored form, for a file that keeps a list already parsed (chain_list_cache.h): the
    // module names and the offsets of chains in a row share a run of OffsetWords().
    uint64_t FirstOffset(size_t i) const { return entries[i].firstOffset; }
    const std::vector<uint64_t>& OffsetWords() const { return offsets; }
    // A list filled in its stored form: names and offset words first, then the chains, each
    // checked against them (false for a chain that points outside them, which is not added).
    void ClearAll();
    void AddModuleName(std::string_view name) { modules.emplace_back(name); }
    void AddOffsetWords(const uint64_t* words, size_t count) { offsets.insert(offsets.end(), words, words + count); }
    bool AddStored(uint32_t module, uint64_t rva, uint64_t firstOffset, uint32_t count) {
        if (module >= modules.size() || count == 0 || count > kMaxChainOffsets || firstOffset > offsets.size() ||
            offsets.size() - firstOffset < count)
            return false;
        entries.push_back({rva, firstOffset, module, count});
        lastShared = false;
        return true;
    }
    // Empties the list (bad lines too) but keeps its room and its module names.
    void Clear();
    // Room for about `chains` chains of `offsetsEach` offsets, so that a list of millions is
    // not copied again and again as it grows.
    void Reserve(size_t chains, size_t offsetsEach);
    uint64_t badLines = 0;  // lines that are no chain (blank lines are not counted)

private:
    struct StoredChain {
        uint64_t rva = 0;
        uint64_t firstOffset = 0;
        uint32_t module = 0;
        uint32_t offsetCount = 0;
    };
    std::vector<std::string> modules;  // each name once, as first written
    std::vector<StoredChain> entries;
    std::vector<uint64_t> offsets;
    uint32_t lastModule = 0;  // the module of the chain added last
    bool lastShared = false;  // the chain added last has offsets that the next may share

    void AddEntry(std::string_view module, uint64_t rva, const uint64_t* chainOffsets, size_t count);
};

// False when the file cannot be opened.
bool ReadChainFile(const std::filesystem::path& path, ChainList& out);

// Every chain of a file with its index among the file's chains (from 0), and every line
// that is no chain with its number (from 1) and its text (without its line end and the CRs
// before it, cut to kLongestChainLine + 1 characters), in file order, as the readers above
// take them: blank lines are neither. False when the file cannot be opened.
bool ForEachChainFileLine(const std::filesystem::path& path,
                          const std::function<void(uint64_t index, const ChainParts& chain)>& onChain,
                          const std::function<void(uint64_t number, std::string_view line)>& onBad);

// The chains of a file a block of at most `blockSize` at a time, in file order, so that a
// list of millions takes the memory of one block: onBlock(block) with the block's chains
// and its badLines, the lines that are no chain since the block before (the last block may
// hold bad lines only). False when the file cannot be opened.
bool ForEachChainBlock(const std::filesystem::path& path, size_t blockSize,
                       const std::function<void(const ChainList& block)>& onBlock);

// Fills blocks of at most `blockSize` chains in turn: `block` is the one to fill, and
// handOver() hands it on (full) and sets `block` to the next. False when the source could
// not be read whole.
using BlockFiller = std::function<bool(ChainList*& block, const std::function<void()>& handOver)>;
// onBlock(block) for each block `fill` fills, filled on a thread of their own while the
// caller handles the one before; the last one goes too unless empty. Returns fill's answer.
bool ForEachBlockFilledAhead(size_t blockSize, const BlockFiller& fill,
                             const std::function<void(const ChainList& block)>& onBlock);
