/*
 * Checks every SIMD level of WordSearch that this CPU supports against plain scalar loops over the
 * same bytes. Levels always includes SSE2 and adds AVX2 and AVX-512 only when the CPU reports
 * them. Matches collects a resumable search's offsets through ForEachMatch, QwordMatches also
 * checks each value that the qword search hands back, and MaskMatches expands a bit mask into
 * offsets. The data comes from seeded generators and is biased toward the searched values and the
 * boundary values where signed, unsigned and float compares disagree.
 */
#include "scan/word_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Offsets = std::vector<size_t>;

std::vector<SimdLevel> Levels() {
    std::vector<SimdLevel> levels = {SimdLevel::Sse2};
    if (CpuHasAvx2()) levels.push_back(SimdLevel::Avx2);
    if (CpuHasAvx512()) levels.push_back(SimdLevel::Avx512);
    return levels;
}

// Offsets of the qword search, each checked against the value it hands over.
Offsets QwordMatches(const WordSearch& s, const uint8_t* p, size_t n, uint64_t lo, uint64_t hi) {
    // Both output arrays are sized by QwordRoom(n), the capacity the qword search is given for n
    // bytes.
    std::vector<uint32_t> offsets(QwordRoom(n));
    std::vector<uint64_t> values(QwordRoom(n));
    const size_t count = s.qwordsInRange(p, n, lo, hi, offsets.data(), values.data());
    Offsets out;
    for (size_t k = 0; k < count; ++k) {
        uint64_t v;
        // Each handed-back value is checked against the bytes at its offset, so a wrong value
        // fails the test even when the offsets are right.
        std::memcpy(&v, p + offsets[k], 8);
        EXPECT_EQ(values[k], v);
        out.push_back(offsets[k]);
    }
    return out;
}

template <typename Search>
Offsets Matches(size_t length, Search&& search) {
    Offsets found;
    // ForEachMatch drives the search with a start offset and a MatchBatch; every offset it reports
    // is collected in order.
    ForEachMatch(length, search, [&](size_t i) { found.push_back(i); });
    return found;
}

uint32_t U32(const uint8_t* p, size_t i) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    return w;
}

// The matches a word mask marks.
Offsets MaskMatches(const WordSearch& s, const uint8_t* p, size_t n, uint32_t value) {
    // The mask is prefilled with a 0xA5 pattern rather than zeros, so any bit that the search
    // fails to clear shows up as a false match.
    std::vector<uint64_t> mask(WordMaskSize(n), 0xA5A5A5A5A5A5A5A5);
    const bool any = s.equalWordMask(p, n, value, mask.data());
    Offsets out;
    for (size_t w = 0; w < mask.size(); ++w)
        for (size_t k = 0; k < 64; ++k)
            if (mask[w] >> k & 1) out.push_back(4 * (64 * w + k));
    // The return value must say whether any bit is set.
    EXPECT_EQ(any, !out.empty());
    return out;
}

// The plain loops the searches replace.
Offsets PlainEqual(const uint8_t* p, size_t n, uint32_t value) {
    Offsets out;
    // Words are taken every 4 bytes from p, and a trailing partial word is ignored; the vector
    // searches must do the same at every start offset.
    for (size_t i = 0; i + 4 <= n; i += 4)
        if (U32(p, i) == value) out.push_back(i);
    return out;
}
Offsets PlainStatBlocks(const uint8_t* p, size_t n, uint32_t max) {
    Offsets out;
    for (size_t i = 0; i + 12 <= n; i += 4)
        if (U32(p, i + 4) == max && U32(p, i + 8) == max && U32(p, i) <= max) out.push_back(i);
    return out;
}
Offsets PlainFloats(const uint8_t* p, size_t n, float lo, float hi) {
    Offsets out;
    for (size_t i = 0; i + 4 <= n; i += 4) {
        float f;
        std::memcpy(&f, p + i, 4);
        // NaN never matches, because every comparison with NaN is false; the range is inclusive at
        // both ends.
        if (f >= lo && f <= hi) out.push_back(i);
    }
    return out;
}
Offsets PlainQwords(const uint8_t* p, size_t n, uint64_t lo, uint64_t hi) {
    Offsets out;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        // Unlike the float range, the qword range excludes hi.
        if (v >= lo && v < hi) out.push_back(i);
    }
    return out;
}

// Words drawn mostly from a few values the searches look for, their neighbours and the
// values where signed and unsigned or float compares part ways.
std::vector<uint8_t> Fixture(std::mt19937_64& rng, size_t bytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float floats[] = {
        0.5f,   5000.0f, std::nextafter(0.5f, 0.0f), std::nextafter(5000.0f, 1e9f), -1.0f, -0.0f, nan, -nan, inf, -inf,
        1e-40f, 1533.5f};
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w = 0;
        switch (rng() % 8) {
            case 0: w = 1426; break;
            case 1: w = 1425 + static_cast<uint32_t>(rng() % 3); break;
            // 0x80000000 and 0x80000001: a signed compare would treat them as negative and below
            // any positive max.
            case 2: w = 0x80000000u + static_cast<uint32_t>(rng() % 2); break;
            case 3: w = 0xFFFFFFFFu; break;
            case 4: std::memcpy(&w, &floats[rng() % std::size(floats)], 4); break;
            default: w = static_cast<uint32_t>(rng()); break;
        }
        std::memcpy(data.data() + i, &w, 4);
    }
    return data;
}

TEST(WordSearch, EverySearchMatchesItsPlainLoopAtEveryLengthAndStart) {
    std::mt19937_64 rng(7);
    const std::vector<uint8_t> data = Fixture(rng, 1024);
    // qlo has 0x592 (1426) in its low half and 0x582 above it. qhi has its top bit set, so a
    // signed compare would place it below qlo.
    const uint64_t qlo = 0x0000058200000592, qhi = 0x8000000100000000;
    for (SimdLevel level : Levels()) {
        SCOPED_TRACE(static_cast<int>(level));
        const WordSearch& s = WordSearchFor(level);
        // Starts off every alignment the vectors care about, lengths across every tail.
        for (size_t start = 0; start < 9; ++start) {
            // n runs up to 420 minus start, so at each start every tail shorter than a vector is
            // covered.
            for (size_t n = 0; n + start <= 420; ++n) {
                const uint8_t* p = data.data() + start;
                SCOPED_TRACE(testing::Message() << "start " << start << " length " << n);
                ASSERT_EQ(Matches(n, [&](size_t f, MatchBatch& b) { return s.equalWords(p, n, f, 1426, b); }),
                          PlainEqual(p, n, 1426));
                ASSERT_EQ(MaskMatches(s, p, n, 1426), PlainEqual(p, n, 1426));
                ASSERT_EQ(Matches(n, [&](size_t f, MatchBatch& b) { return s.statBlocks(p, n, f, 1426, b); }),
                          PlainStatBlocks(p, n, 1426));
                // With max 0x80000000, a signed compare of the leading word would accept values
                // that an unsigned compare rejects.
                ASSERT_EQ(Matches(n, [&](size_t f, MatchBatch& b) { return s.statBlocks(p, n, f, 0x80000000u, b); }),
                          PlainStatBlocks(p, n, 0x80000000u));
                ASSERT_EQ(
                    Matches(n, [&](size_t f, MatchBatch& b) { return s.floatsInRange(p, n, f, 0.5f, 5000.0f, b); }),
                    PlainFloats(p, n, 0.5f, 5000.0f));
                ASSERT_EQ(QwordMatches(s, p, n, qlo, qhi), PlainQwords(p, n, qlo, qhi));
            }
        }
    }
}

// Expects lo to be sorted. A qword counts when it is at or above floor and below the hi of the
// last window whose lo is not above it; earlier overlapping windows are not consulted. For
// example, with windows (0,10) and (5,6), the value 7 picks the second window and is not counted.
size_t PlainAmong(const uint8_t* p, size_t n, const std::vector<uint64_t>& lo, const std::vector<uint64_t>& hi,
                  uint64_t floor) {
    size_t count = 0;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        size_t last = lo.size();  // the last window whose lo is not above v
        for (size_t k = 0; k < lo.size(); ++k)
            if (lo[k] <= v) last = k;
        count += v >= floor && last != lo.size() && v < hi[last];
    }
    return count;
}

// The count among few windows, as a pass's rule says: windows that overlap, share a lo,
// start at 0 or end at the top, a floor above some of them, every tail length.
TEST(WordSearch, QwordsAmongWindowsCountAsThePlainRuleDoes) {
    std::mt19937_64 rng(3);
    std::vector<uint8_t> data(4096);
    const uint64_t edges[] = {0, 0x10000, 0x0000058200000592, 0x7FFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
    for (size_t i = 0; i < data.size(); i += 8) {
        // Two thirds of the qwords lie within 0x20 of an edge value, wrapping around at 0 and at
        // the top; the rest are random.
        const uint64_t v = rng() % 3 ? edges[rng() % std::size(edges)] + rng() % 0x40 - 0x20 : rng();
        std::memcpy(data.data() + i, &v, 8);
    }
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::pair<uint64_t, uint64_t>> windows;
        for (size_t k = 0, n = 1 + rng() % kCountedWindows; k < n; ++k) {
            const uint64_t lo = edges[rng() % std::size(edges)] + rng() % 0x40 - 0x20;
            // Three quarters of the windows are at most 0x40 wide. The others get a random hi,
            // which may lie below lo and make the window empty.
            windows.push_back({lo, rng() % 4 ? lo + rng() % 0x40 : rng()});
        }
        // Sorting by lo, then hi, gives the ascending lo order that the plain rule relies on.
        std::sort(windows.begin(), windows.end());
        std::vector<uint64_t> lo, hi;
        for (const auto& [l, h] : windows) lo.push_back(l), hi.push_back(h);
        const uint64_t floor = trial % 2 ? 0x10000 : 0;
        // Starts 0 to 8 and up to 69 bytes cut from the end vary both alignment and tail length.
        const size_t start = static_cast<size_t>(trial % 9), n = data.size() - start - static_cast<size_t>(trial % 70);
        const size_t expected = PlainAmong(data.data() + start, n, lo, hi, floor);
        for (SimdLevel level : Levels()) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " level " << static_cast<int>(level));
            EXPECT_EQ(
                WordSearchFor(level).qwordsAmongWindows(data.data() + start, n, lo.data(), hi.data(), lo.size(), floor),
                expected);
        }
    }
}

TEST(WordSearch, QwordBoundsAtTheEndsOfTheUnsignedRange) {
    const uint64_t values[] = {0,
                               1,
                               0x10000,
                               0x7FFFFFFFFFFFFFFF,
                               0x8000000000000000,
                               0xFFFFFFFEFFFFFFFF,
                               0xFFFFFFFF00000000,
                               0xFFFFFFFFFFFFFFFE,
                               0xFFFFFFFFFFFFFFFF,
                               0x00000000FFFFFFFF};
    // Nine copies of the ten values: 90 qwords.
    std::vector<uint8_t> data(sizeof values * 9);
    for (size_t i = 0; i < data.size() / 8; ++i) std::memcpy(data.data() + 8 * i, &values[i % std::size(values)], 8);
    // {5,5} and {9,3} must match nothing. {0, max} excludes only the all-ones value, because hi is
    // exclusive.
    const std::pair<uint64_t, uint64_t> bounds[] = {{0, 1},
                                                    {1, 0x10001},
                                                    {0x7FFFFFFFFFFFFFFF, 0x8000000000000001},
                                                    {0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFFF},
                                                    {0, 0xFFFFFFFFFFFFFFFF},
                                                    {0x00000000FFFFFFFF, 0x0000000100000000},
                                                    {5, 5},
                                                    {9, 3}};
    for (SimdLevel level : Levels()) {
        const WordSearch& s = WordSearchFor(level);
        for (const auto& [lo, hi] : bounds) {
            SCOPED_TRACE(testing::Message() << std::hex << lo << ".." << hi);
            EXPECT_EQ(QwordMatches(s, data.data(), data.size(), lo, hi), PlainQwords(data.data(), data.size(), lo, hi));
        }
    }
}

TEST(WordSearch, ABatchThatFillsUpResumesWhereItStopped) {
    // Every word matches: each search stops many times with a full batch.
    const size_t n = 4 * (3 * kMatchBatch + 37);
    std::vector<uint8_t> zeros(n);
    std::vector<uint8_t> floats(n);
    for (size_t i = 0; i < n; i += 4) {
        const float one = 1.0f;
        std::memcpy(floats.data() + i, &one, 4);
    }
    for (SimdLevel level : Levels()) {
        const WordSearch& s = WordSearchFor(level);
        // All-zero words match 0 everywhere; the floats are all 1.0f, which lies inside 0.5..5000.
        EXPECT_EQ(Matches(n, [&](size_t f, MatchBatch& b) { return s.equalWords(zeros.data(), n, f, 0, b); }),
                  PlainEqual(zeros.data(), n, 0));
        EXPECT_EQ(MaskMatches(s, zeros.data(), n, 0), PlainEqual(zeros.data(), n, 0));
        EXPECT_EQ(Matches(n, [&](size_t f, MatchBatch& b) { return s.statBlocks(zeros.data(), n, f, 0, b); }),
                  PlainStatBlocks(zeros.data(), n, 0));
        EXPECT_EQ(
            Matches(n, [&](size_t f, MatchBatch& b) { return s.floatsInRange(floats.data(), n, f, 0.5f, 5000.0f, b); }),
            PlainFloats(floats.data(), n, 0.5f, 5000.0f));
        // Every zero qword lies in [0,1), so here too each qword matches and the search must
        // resume across batches.
        EXPECT_EQ(QwordMatches(s, zeros.data(), n, 0, 1), PlainQwords(zeros.data(), n, 0, 1));
    }
}

}  // namespace
