#include "support/chain_file_merge.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "support/candidate_file.h"

namespace {

// Eight bytes at a time, each word mixed in by a multiply (a byte at a time took most of
// the time of a search that feeds millions of chains).
uint64_t Fingerprint(std::string_view text) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = 0xcbf29ce484222325ull ^ text.size();
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    uint64_t last = 0;
    std::memcpy(&last, text.data() + at, text.size() - at);
    hash = (hash ^ last) * kMultiplier;
    // A final mix, so that lines differing in their last characters spread over all bits.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// The text a line stands for when it is compared with others: a chain in its written form,
// anything else as it is.
std::string_view CanonicalLine(std::string_view line, std::string& text) {
    ChainParts chain;
    if (!ParseChainParts(line, chain)) return line;
    text.clear();
    AppendChain(text, chain.module, chain.rva, chain.offsets, chain.offsetCount);
    return text;
}

// Calls onLine for every line of the file (without its line end, cut to kLongestChainLine + 1
// characters so that a longer one stays no chain; the first without a byte-order mark).
// False when the file cannot be opened.
template <typename OnLine>
bool ForEachLine(const std::filesystem::path& path, OnLine&& onLine) {
    std::string line;
    bool first = true;
    return ForEachTextLine(path, kLongestChainLine + 1, [&](std::string_view text) {
        line.assign(first ? WithoutByteOrderMark(text) : text);
        first = false;
        onLine(line);
    });
}

}  // namespace

void ChainFileMerge::Fingerprints::Index() {
    std::sort(sorted.begin(), sorted.end());
    // About four fingerprints to a run; at least two runs, so that the shift stays below 64.
    const int bits = std::max(1, static_cast<int>(std::bit_width(sorted.size() / 4)));
    shift = 64 - bits;
    runStarts.assign((size_t{1} << bits) + 1, 0);
    for (const uint64_t fingerprint : sorted) ++runStarts[(fingerprint >> shift) + 1];
    for (size_t run = 1; run < runStarts.size(); ++run) runStarts[run] += runStarts[run - 1];
}

bool ChainFileMerge::Fingerprints::Contains(uint64_t fingerprint) const {
    if (sorted.empty()) return false;
    const size_t run = fingerprint >> shift;
    return std::binary_search(sorted.begin() + runStarts[run], sorted.begin() + runStarts[run + 1], fingerprint);
}

ChainFileMerge::ChainFileMerge(const std::filesystem::path& path) : target(path), file(path) {}

void ChainFileMerge::ReadOldLines() {
    read = true;
    std::string canonical;
    ForEachLine(target, [&](const std::string& line) { present.Add(Fingerprint(CanonicalLine(line, canonical))); });
    present.Index();
}

// The old lines go first, read again now that there is something to add to them.
bool ChainFileMerge::StartWriting() {
    writing = true;
    if (!file.Open()) {
        failed = true;
        openError = platform::LastError();
        return false;
    }
    lines.Write(file.Stream());
    ForEachLine(target, [&](const std::string& line) { lines.Add(line); });
    return true;
}

void ChainFileMerge::Add(const ModuleChain& chain) {
    if (!read) ReadOldLines();
    if (failed) return;
    const size_t count = chain.offsets.size();
    const size_t room = ChainTextRoom(chain.module, count);
    // An empty list (a first search) needs no fingerprints.
    const auto known = [&](std::string_view line) { return !present.Empty() && present.Contains(Fingerprint(line)); };
    if (writing && count <= kMaxChainOffsets && room <= LineBlock::kLongestInPlace) {
        // Written in place, and counted only when it is new.
        char* out = lines.Room(room);
        const size_t n = writer.Write(out, chain.module, chain.rva, chain.offsets.data(), count);
        if (known({out, n})) return;
        lines.Wrote(n);
        lines.EndLine();
        ++added;
        return;
    }
    text.clear();
    AppendChain(text, chain.module, chain.rva, chain.offsets.data(), count);
    if (known(text)) return;
    if (!writing && !StartWriting()) return;
    lines.Add(text);
    ++added;
}

bool ChainFileMerge::Commit(uint32_t& error) {
    if (!writing) return true;  // nothing to add: the old file stays as it is
    if (failed) {
        error = openError;
        return false;
    }
    lines.Flush();
    if (file.Commit()) return true;
    error = platform::LastError();
    return false;
}
