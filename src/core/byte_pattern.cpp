/*
 * Parses signature text into a byte list with a parallel wildcard mask, then finds it. FindPattern
 * searches one buffer. ScanModule reads a module image chunk by chunk through an IMemoryReader and
 * calls FindPattern repeatedly on each chunk, turning offsets into absolute addresses.
 * ResolveRipRelative follows a found instruction to the address its displacement names. Bad input
 * gives an empty pattern, -1 or 0 rather than an error.
 */
#include "core/byte_pattern.h"

#include <algorithm>
#include <cstring>

#include "core/hex.h"

namespace {

// The caller keeps pattern.size() bytes readable at data; wildcard positions are skipped, so the 0
// stored there is never compared.
bool MatchesAt(const uint8_t* data, const BytePattern& pattern) {
    for (size_t j = 0; j < pattern.size(); ++j)
        if (!pattern.wildcard[j] && data[j] != pattern.bytes[j]) return false;
    return true;
}

}  // namespace

BytePattern ParsePattern(const std::string& text) {
    BytePattern pattern;
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) return pattern;
        if (text[i] == '?') {
            pattern.bytes.push_back(0);
            pattern.wildcard.push_back(true);
            ++i;
            continue;
        }
        const int high = HexDigitValue(text[i]);
        const int low = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        // A lone digit or any other character throws away every byte parsed so far, so callers
        // only ever see an invalid pattern, never a partial one.
        if (high < 0 || low < 0) return BytePattern{};
        pattern.bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        pattern.wildcard.push_back(false);
        i += 2;
    }
}

int64_t FindPattern(const uint8_t* data, size_t length, const BytePattern& pattern) {
    if (!pattern.IsValid() || !data || length < pattern.size()) return -1;
    const size_t last = length - pattern.size();
    // A leading wildcard gives memchr no byte to look for, so every start offset up to last is
    // tried.
    if (pattern.wildcard[0]) {
        for (size_t i = 0; i <= last; ++i)
            if (MatchesAt(data + i, pattern)) return static_cast<int64_t>(i);
        return -1;
    }
    // Jump from one occurrence of the first byte to the next.
    size_t i = 0;
    while (i <= last) {
        // The search stops at last so a hit always leaves room for the whole pattern; e.g. length
        // 10 and a 4-byte pattern give last 6, and memchr scans 7 bytes.
        const void* hit = std::memchr(data + i, pattern.bytes[0], last - i + 1);
        if (!hit) return -1;
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        if (MatchesAt(data + i, pattern)) return static_cast<int64_t>(i);
        ++i;
    }
    return -1;
}

std::vector<uint64_t> ScanModule(IMemoryReader& reader, const ModuleInfo& module, const BytePattern& pattern,
                                 size_t chunkSize, size_t maxHits) {
    std::vector<uint64_t> hits;
    if (!reader.IsAttached() || !pattern.IsValid() || module.size == 0 || maxHits == 0) return hits;
    // Chunks at least twice the pattern length keep each step n - overlap positive for every full
    // chunk.
    chunkSize = std::max(chunkSize, 2 * pattern.size());
    const uint64_t overlap = pattern.size() - 1;
    std::vector<uint8_t> buffer(chunkSize);
    uint64_t offset = 0;
    while (offset < module.size && hits.size() < maxHits) {
        const uint64_t n = std::min<uint64_t>(chunkSize, module.size - offset);
        // An unreadable chunk is stepped over whole, at least 4096 bytes, with no overlap kept.
        if (!reader.Read(module.base + offset, buffer.data(), static_cast<size_t>(n))) {
            offset += std::max<uint64_t>(n, 4096);
            continue;
        }
        uint64_t p = 0;
        // Restarting one byte after each hit reports overlapping matches too, in ascending order.
        while (hits.size() < maxHits && p < n) {
            const int64_t match = FindPattern(buffer.data() + p, static_cast<size_t>(n - p), pattern);
            if (match < 0) break;
            hits.push_back(module.base + offset + p + static_cast<uint64_t>(match));
            p += static_cast<uint64_t>(match) + 1;
        }
        // Only a final short chunk can be this small; stepping by n - overlap would not move
        // forward, so the scan ends.
        if (n <= overlap) break;
        // The next chunk starts overlap bytes before this one ends, so a match starting there is
        // read whole next time and none is reported twice; e.g. 0x400000 chunks and a 7-byte
        // pattern step by 0x3FFFFA.
        offset += n - overlap;
    }
    return hits;
}

uint64_t ScanModuleFirst(IMemoryReader& reader, const ModuleInfo& module, const BytePattern& pattern,
                         size_t chunkSize) {
    const std::vector<uint64_t> hits = ScanModule(reader, module, pattern, chunkSize, 1);
    return hits.empty() ? 0 : hits.front();
}

uint64_t ResolveRipRelative(IMemoryReader& reader, uint64_t address, uint64_t offset) {
    // A zero address gives 0, so a failed ScanModuleFirst can be passed straight in.
    if (address == 0) return 0;
    int32_t displacement = 0;
    if (!reader.ReadValue(address + offset, displacement)) return 0;
    // The displacement counts from the end of its 4-byte field and is sign-extended; e.g. address
    // 0x1000, offset 3, displacement -0x10 gives 0xFF7.
    return address + offset + 4 + static_cast<uint64_t>(static_cast<int64_t>(displacement));
}
