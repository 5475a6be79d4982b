#pragma once
// The inner loops of the memory-wide scans, comparing many words per instruction: SSE2 on
// every x86-64 CPU, AVX2 and AVX-512 where the CPU has them (chosen once, at run time). A search writes
// the byte offsets of its matches, ascending, into a batch and returns where it stopped:
// the end of the data, or earlier when the batch is nearly full. Positions are those of the
// plain loops: 4-byte steps (8-byte steps for qwords) from the start of the data, and a
// match lies wholly inside the data.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMatchBatch = 4096;

struct MatchBatch {
    size_t count = 0;
    uint32_t offsets[kMatchBatch];
};

// One bit per 4-byte step of the data (bit k of mask[k / 64] for the word at 4 * k), as
// many uint64_t as WordMaskSize says.
inline size_t WordMaskSize(size_t length) { return (length / 4 + 63) / 64; }

constexpr size_t QwordRoom(size_t length) { return length / 8 + 4; }

struct WordSearch {
    // Words equal to `value`.
    size_t (*equalWords)(const uint8_t* data, size_t length, size_t from, uint32_t value, MatchBatch& out);
    // The same as a bit mask, for values that may fill a chunk (no work per match); false
    // when no word matched.
    bool (*equalWordMask)(const uint8_t* data, size_t length, uint32_t value, uint64_t* mask);
    // Stat blocks {w0, w1, w2} with w1 == w2 == max and w0 <= max (unsigned).
    size_t (*statBlocks)(const uint8_t* data, size_t length, size_t from, uint32_t max, MatchBatch& out);
    // Floats f with lowest <= f <= highest (NaN never matches).
    size_t (*floatsInRange)(const uint8_t* data, size_t length, size_t from, float lowest, float highest,
                            MatchBatch& out);
    // Qwords v with lo <= v < hi (unsigned): the offset and the value of each, ascending,
    // from offsets[0] and values[0], which have room for QwordRoom(length) entries (the
    // vectors store a few past the last match). Returns how many there are.
    size_t (*qwordsInRange)(const uint8_t* data, size_t length, uint64_t lo, uint64_t hi, uint32_t* offsets,
                            uint64_t* values);
    // Qwords v >= floor inside the windows [lo[k], hi[k]) as a pointer pass tests them: the
    // last window (lo ascending) whose lo is not above v decides. At most kCountedWindows
    // windows; counted, not listed.
    size_t (*qwordsAmongWindows)(const uint8_t* data, size_t length, const uint64_t* lo, const uint64_t* hi,
                                 size_t windows, uint64_t floor);
};

inline constexpr size_t kCountedWindows = 8;

enum class SimdLevel { Sse2, Avx2, Avx512 };

bool CpuHasAvx2();
bool CpuHasAvx512();
// The searches of one instruction set (the tests run each against the plain loops).
const WordSearch& WordSearchFor(SimdLevel level);
// The widest set this CPU runs.
const WordSearch& BestWordSearch();

// Runs `search(from, batch)` over the data and hands every batch of match offsets to
// onBatch, in ascending order.
template <typename Search, typename OnBatch>
void ForEachMatchBatch(size_t length, Search&& search, OnBatch&& onBatch) {
    MatchBatch batch;
    for (size_t at = 0; at < length;) {
        batch.count = 0;
        at = search(at, batch);
        if (batch.count) onBatch(static_cast<const MatchBatch&>(batch));
    }
}

// The same, every match offset on its own.
template <typename Search, typename OnMatch>
void ForEachMatch(size_t length, Search&& search, OnMatch&& onMatch) {
    ForEachMatchBatch(length, search, [&](const MatchBatch& batch) {
        for (size_t k = 0; k < batch.count; ++k) onMatch(static_cast<size_t>(batch.offsets[k]));
    });
}
