#pragma once
// The set of address windows a pointer pass looks for, and the fast membership test that
// decides, for every 8-byte value the pass reads, whether it points into one of them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/word_search.h"

// The half-open range lo <= v < hi.
struct AddressWindow {
    uint64_t lo = 0;
    uint64_t hi = 0;
    friend bool operator==(const AddressWindow&, const AddressWindow&) = default;
};

// Values below this never count as pointers.
inline constexpr uint64_t kMinPointerValue = 0x10000;

// Sorts by (lo, hi) and drops exact duplicates; overlapping windows stay apart.
void SortUniqueWindows(std::vector<AddressWindow>& windows);

// The windows of a pass, sorted by lo then hi, with the pass's membership test: v is
// inside when the last window whose lo is not above v (the widest of those sharing that
// lo) ends above v. Only that one window is looked at, which equals membership in any
// window when the windows do not overlap or all have the same length.
struct WindowSet {
    std::vector<AddressWindow> sorted;

    bool Contains(uint64_t v) const {
        auto after = std::upper_bound(sorted.begin(), sorted.end(), v,
                                      [](uint64_t x, const AddressWindow& w) { return x < w.lo; });
        return after != sorted.begin() && v < (after - 1)->hi;
    }
};

WindowSet MakeWindowSet(const std::vector<AddressWindow>& windows);

// The pass's fast form of a WindowSet's test for v >= kMinPointerValue: a bound that holds
// every value inside, a table of 1 KiB granules (coarser when the windows spread wide)
// that says for most values whether they are inside, and the exact test of the WindowSet
// over the few windows of a granule for the rest. Windows far apart get tables of their own.
class WindowTable {
public:
    explicit WindowTable(WindowSet set);

    // Every value inside lies in [Low(), High()).
    uint64_t Low() const { return lo; }
    uint64_t High() const { return hi; }
    // Whether every value in [Low(), High()) is inside: the windows' values are one interval.
    bool BoundIsExact() const { return exactBound; }
    // The same answer as v >= kMinPointerValue && set.Contains(v).
    bool Contains(uint64_t v) const {
        size_t at = 0;
        const unsigned kind = KindOf(v, at);
        return kind == kSome ? InsideAmong(v, first[at], first[at + 1]) : kind == kAll;
    }
    // The windows one by one, where there are few enough of them (CountInside); else none.
    size_t FewWindows() const { return few; }
    // How many 8-byte cells of data[0, length) hold a value inside: FewWindows() must be
    // nonzero.
    size_t CountInside(const WordSearch& search, const uint8_t* data, size_t length) const {
        return search.qwordsAmongWindows(data, length, fewLo, fewHi, few, kMinPointerValue);
    }
    // Contains for values[0..count): writes the index of each value inside to `inside`,
    // ascending, and returns how many there are. The exact tests of a batch start their
    // memory loads together.
    size_t Select(const uint64_t* values, size_t count, uint32_t* inside) const;

private:
    static constexpr unsigned kNone = 0, kSome = 1, kAll = 3;
    // The exact test's window ranges are kept per block of 64 granules: a table small
    // enough to build quickly, at the cost of a few more windows to search.
    static constexpr unsigned kBlockShift = 6;
    static constexpr uint64_t kBlockGranules = uint64_t{1} << kBlockShift;
    static constexpr size_t kMaxParts = 8;
    // So few windows are tested one by one rather than through the table.
    static constexpr size_t kFewWindows = kCountedWindows;
    struct Part {
        uint64_t lo = 0, hi = 0;  // the values this part answers for
        unsigned shift = 0;       // granule size 2^shift
        size_t granules = 0;      // its first granule in `kinds`
        size_t first = 0;         // its first entry in `first`
    };

    // Select's work on one step of values: each value's kind, and for those of kind kSome
    // their granule's block and where they stand, for the exact test.
    static constexpr size_t kSelectStep = 256;
    struct SelectStep {
        size_t count = 0;
        unsigned kind[kSelectStep];
        size_t at[kSelectStep];
        uint32_t some[kSelectStep];
        size_t partly = 0;
    };
    size_t SelectAmongFew(const uint64_t* values, size_t count, uint32_t* inside) const;
    void KindsFromOnePart(const uint64_t* values, SelectStep& step) const;
    void KindsFromParts(const uint64_t* values, SelectStep& step) const;
    void DecidePartlyInside(const uint64_t* values, SelectStep& step) const;

    bool InsideAmong(uint64_t v, uint32_t from, uint32_t to) const;
    // kNone, kAll or kSome (then `at` is the granule's block's entry in `first`).
    unsigned KindOf(uint64_t v, size_t& at) const {
        if (v < lo || v >= hi) return kNone;
        for (const Part& part : parts) {
            if (v >= part.hi) continue;
            if (v < part.lo) return kNone;
            const uint64_t g = (v - part.lo) >> part.shift;
            const uint64_t granule = part.granules + g;
            at = part.first + (g >> kBlockShift);
            return static_cast<unsigned>(kinds[granule / 32] >> (granule % 32 * 2)) & 3u;
        }
        return kNone;
    }
    // Build and its steps, in order.
    void Build();
    void SplitIntoParts(const std::vector<AddressWindow>& spans);
    unsigned GranuleShift() const;
    size_t CountWindowsPerBlock(unsigned shift);
    void MarkGranules(const std::vector<AddressWindow>& spans, unsigned shift, size_t granules);
    unsigned KindOfGranule(uint64_t start, uint64_t end, size_t below) const;

    std::vector<AddressWindow> windows;  // sorted as in the WindowSet
    uint64_t lo = 0, hi = 0;
    bool exactBound = false;
    std::vector<Part> parts;
    size_t few = 0;  // the windows' bounds when there are at most kFewWindows
    uint64_t fewLo[kFewWindows] = {}, fewHi[kFewWindows] = {};
    // Each part's lo, the rest of the kMaxParts at the top of the address space: a value's
    // part is the count of the others at or below it, found without a branch per part.
    uint64_t partStarts[kMaxParts] = {};
    std::vector<uint64_t> kinds;  // 2 bits per granule: none, some or all of it inside
    // Per block of granules, the number of windows whose lo is at or below the block's start
    // (one more entry closes each part): the windows the exact test must look at.
    std::vector<uint32_t> first;
};
