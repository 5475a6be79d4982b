#pragma once
// One pointer pass: a sweep of the game's readable memory for every aligned 8-byte cell
// whose value points into one of a set of address windows. Every pointer-chain search and
// entscan is built from passes; the pass itself knows nothing of chains or modules.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "core/modules.h"

// The half-open range lo <= v < hi.
struct AddressWindow {
    uint64_t lo = 0;
    uint64_t hi = 0;
    friend bool operator==(const AddressWindow&, const AddressWindow&) = default;
};

// An 8-byte cell of the game and the value read there.
struct PointerHit {
    uint64_t cell = 0;
    uint64_t value = 0;
    friend bool operator==(const PointerHit&, const PointerHit&) = default;
};

// Values below this never count as pointers.
inline constexpr uint64_t kMinPointerValue = 0x10000;

// The game executable, whose module holds the static cells the chains start from.
inline constexpr const char* kGameExecutable = "PathOfExile.exe";

// The module of kGameExecutable in the process of that name (looked up by name, whatever
// process the reader is attached to); false when either is missing.
bool FindGameModule(ModuleInfo& out);

// The window [address - below, address + above), the lower end clamped to 0 and the upper
// end to the top of the address space.
AddressWindow WindowAround(uint64_t address, uint64_t below, uint64_t above);

// Sorts by (lo, hi) and drops exact duplicates; overlapping windows stay apart.
void SortUniqueWindows(std::vector<AddressWindow>& windows);

// The windows [cell - below, cell + 8) of cells met in ascending order, merged where they
// overlap or touch. All have the same length, so the merged windows hold exactly the values
// the separate ones would.
class MergedWindows {
public:
    explicit MergedWindows(uint64_t below) : reach(below) {}
    void Add(uint64_t cell) {
        const AddressWindow w = WindowAround(cell, reach, 8);
        if (!windows.empty() && w.lo <= windows.back().hi) windows.back().hi = std::max(windows.back().hi, w.hi);
        else windows.push_back(w);
    }
    const std::vector<AddressWindow>& Windows() const { return windows; }

private:
    uint64_t reach;
    std::vector<AddressWindow> windows;
};

// The index range [first, last) of the hits whose cell lies in [value, value + maxOffset],
// the cells a pointer holding `value` reaches with an offset of at most maxOffset. `hits`
// must be in ascending cell order, as a pass returns them.
struct HitRange {
    size_t first = 0;
    size_t last = 0;
    bool empty() const { return first == last; }
    size_t size() const { return last - first; }
};
HitRange CellsReachedFrom(const std::vector<PointerHit>& hits, uint64_t value, uint64_t maxOffset);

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
    // The same answer as v >= kMinPointerValue && set.Contains(v).
    bool Contains(uint64_t v) const {
        size_t at = 0;
        const unsigned kind = KindOf(v, at);
        return kind == kSome ? InsideAmong(v, first[at], first[at + 1]) : kind == kAll;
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
    struct Part {
        uint64_t lo = 0, hi = 0;  // the values this part answers for
        unsigned shift = 0;       // granule size 2^shift
        size_t granules = 0;      // its first granule in `kinds`
        size_t first = 0;         // its first entry in `first`
    };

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
    void Build();

    std::vector<AddressWindow> windows;  // sorted as in the WindowSet
    uint64_t lo = 0, hi = 0;
    std::vector<Part> parts;
    std::vector<uint64_t> kinds;  // 2 bits per granule: none, some or all of it inside
    // Per block of granules, the number of windows whose lo is at or below the block's start
    // (one more entry closes each part): the windows the exact test must look at.
    std::vector<uint32_t> first;
};

// One pass labelled `label` in its report-log lines; hits are appended to `out` in
// ascending cell order.
void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     std::vector<PointerHit>& out, const std::string& label);

// The same pass handing its hits over a chunk at a time (ascending cell order) instead of
// keeping them, for callers that need only some of a possibly huge number of hits.
using PointerHitSink = std::function<void(const PointerHit* hits, size_t count)>;
void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     const PointerHitSink& sink, const std::string& label);
