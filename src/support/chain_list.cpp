#include "support/chain_list.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/candidate_file.h"
#include "support/cpu_threads.h"

namespace {

// Equal names, the short ones (as module names are) compared a word or two at a time
// rather than by a call per line.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() < 8 || a.size() > 16) return a == b;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + a.size() - 8, 8);
    std::memcpy(&b1, b.data() + b.size() - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

}  // namespace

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
    if (lastModule >= modules.size() || !SameName(modules[lastModule], module)) {
        const auto named = std::find(modules.begin(), modules.end(), module);
        lastModule = static_cast<uint32_t>(named - modules.begin());
        if (named == modules.end()) modules.emplace_back(module);
    }
    entry.module = lastModule;
    // Chains found together mostly share their offsets: those of the chain before are kept once.
    const StoredChain* last = lastShared && !entries.empty() ? &entries.back() : nullptr;
    if (last && last->offsetCount == count &&
        std::memcmp(offsets.data() + last->firstOffset, chainOffsets, count * sizeof *chainOffsets) == 0)
        entry.firstOffset = last->firstOffset;
    else
        offsets.insert(offsets.end(), chainOffsets, chainOffsets + count);
    lastShared = true;
    entries.push_back(entry);
}

void ChainList::ClearAll() {
    Clear();
    modules.clear();
    lastModule = 0;
}

void ChainList::WriteLine(size_t i, LineBlock& lines) const {
    const std::string& module = modules[entries[i].module];
    const size_t count = entries[i].offsetCount;
    const size_t room = ChainTextRoom(module, count);
    if (count > kMaxChainOffsets || room > LineBlock::kLongestInPlace) {
        lines.Add(FormatChain(At(i)));
        return;
    }
    lines.Wrote(WriteChainText(lines.Room(room), module, entries[i].rva, Offsets(i), count));
    lines.EndLine();
}

void ChainList::Clear() {
    entries.clear();
    offsets.clear();
    lastShared = false;
    badLines = 0;
}

void ChainList::Reserve(size_t chains, size_t offsetsEach) {
    entries.reserve(chains);
    offsets.reserve(chains * offsetsEach);
}

namespace {

// onChain(chain) for every chain of the file, in file order, and onBad(number, line) for
// every line that is no chain (blank lines are neither), numbered from 1, as read without
// the CRs that end it: a CR LF line end where text files do not end their lines so, and the
// CRs before it, which a system that does would read as part of the line end (the line
// then reads the same when written again on either). A byte-order mark before the first
// line (an editor's save) is not part of it. False when the file cannot be opened.
template <typename OnChain, typename OnBad>
bool ForEachChainLine(const std::filesystem::path& path, OnChain&& onChain, OnBad&& onBad) {
    ChainParts chain;
    uint64_t number = 0;
    return ForEachTextLine(path, kLongestChainLine + 1, [&](std::string_view line) {
        if (++number == 1) line = WithoutByteOrderMark(line);
        if (ParseChainParts(line, chain))
            onChain(static_cast<const ChainParts&>(chain));
        else if (!std::all_of(line.begin(), line.end(), [](char c) { return IsChainBlank(c) || c == '\r'; }))
            onBad(number, line.substr(0, line.find_last_not_of('\r') + 1));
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
    return ForEachChainLine(
        path, [&](const ChainParts& chain) { out.Add(chain); }, [&](uint64_t, std::string_view) { ++out.badLines; });
}

namespace {

// Lists smaller than this are parsed and walked on one thread.
constexpr uintmax_t kParseAheadBytes = uintmax_t{1} << 20;

bool EachBlockInTurn(const std::filesystem::path& path, size_t blockSize,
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
        [&](uint64_t, std::string_view) { ++block.badLines; });
    if (opened && (block.size() != 0 || block.badLines != 0)) onBlock(block);
    return opened;
}

bool EachBlockParsedAhead(const std::filesystem::path& path, size_t blockSize,
                          const std::function<void(const ChainList& block)>& onBlock) {
    return ForEachBlockFilledAhead(
        blockSize,
        [&](ChainList*& block, const std::function<void()>& handOver) {
            return ForEachChainLine(
                path,
                [&](const ChainParts& chain) {
                    block->Add(chain);
                    if (block->size() >= blockSize) handOver();
                },
                [&](uint64_t, std::string_view) { ++block->badLines; });
        },
        onBlock);
}

}  // namespace

bool ForEachChainFileLine(const std::filesystem::path& path,
                          const std::function<void(uint64_t index, const ChainParts& chain)>& onChain,
                          const std::function<void(uint64_t number, std::string_view line)>& onBad) {
    uint64_t chains = 0;
    return ForEachChainLine(
        path, [&](const ChainParts& chain) { onChain(chains++, chain); }, onBad);
}

bool ForEachChainBlock(const std::filesystem::path& path, size_t blockSize,
                       const std::function<void(const ChainList& block)>& onBlock) {
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error || bytes < kParseAheadBytes || CpuThreads() < 2) return EachBlockInTurn(path, blockSize, onBlock);
    return EachBlockParsedAhead(path, blockSize, onBlock);
}

// A thread of its own fills the next block while the caller handles the one before: two
// blocks in turn, each handed over once full and filled again once handled.
bool ForEachBlockFilledAhead(size_t blockSize, const BlockFiller& fill,
                             const std::function<void(const ChainList& block)>& onBlock) {
    ChainList blocks[2];
    for (ChainList& block : blocks) block.Reserve(blockSize, 4);
    std::mutex mutex;
    std::condition_variable changed;
    bool full[2] = {false, false};
    bool filled = false, whole = false;
    std::thread filler([&] {
        size_t at = 0;
        ChainList* block = &blocks[0];
        const std::function<void()> handOver = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            full[at] = true;
            changed.notify_all();
            at ^= 1;
            changed.wait(lock, [&] { return !full[at]; });
            blocks[at].Clear();
            block = &blocks[at];
        };
        const bool read = fill(block, handOver);
        std::lock_guard<std::mutex> lock(mutex);
        full[at] = read && (blocks[at].size() != 0 || blocks[at].badLines != 0);
        whole = read;
        filled = true;
        changed.notify_all();
    });
    for (size_t take = 0;; take ^= 1) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return full[take] || filled; });
            if (!full[take]) break;
        }
        onBlock(blocks[take]);
        std::lock_guard<std::mutex> lock(mutex);
        full[take] = false;
        changed.notify_all();
    }
    filler.join();
    return whole;
}
