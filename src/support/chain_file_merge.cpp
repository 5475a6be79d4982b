#include "support/chain_file_merge.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "support/candidate_file.h"

namespace {

uint64_t Fingerprint(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    // A final mix, so that lines differing in their last characters spread over all bits.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// The text a line stands for when it is compared with others: a chain in its written form,
// anything else as it is.
std::string CanonicalLine(const std::string& line) {
    ModuleChain chain;
    return ParseChain(line, chain) ? FormatChain(chain) : line;
}

// Calls onLine for every line of the file (without its line end, cut to kLongestChainLine + 1
// characters so that a longer one stays no chain). False when the file cannot be opened.
template <typename OnLine>
bool ForEachLine(const std::filesystem::path& path, OnLine&& onLine) {
    std::string line;
    return ForEachTextLine(path, kLongestChainLine + 1, [&](std::string_view text) {
        line.assign(text);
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

ChainFileMerge::ChainFileMerge(std::filesystem::path path) : target(path), file(std::move(path)) {}

void ChainFileMerge::ReadOldLines() {
    read = true;
    ForEachLine(target, [&](const std::string& line) { present.Add(Fingerprint(CanonicalLine(line))); });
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
    const std::string line = FormatChain(chain);
    if (present.Contains(Fingerprint(line))) return;
    if (!writing && !StartWriting()) return;
    lines.Add(line);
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
