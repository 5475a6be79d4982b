#pragma once
// A pointer map made ready for searching: its cells found by address through a table of
// the pages of its regions, its values grouped by the page they point into, and for each
// cell the fewest links that lead from it to the map's target (its depth), found level by
// level over the values: a level is a set of cells, and the next one is every cell whose value
// lies within reach of some cell of it. The cost of a level grows with the memory it
// touches, never with the number of paths through it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/map_regions.h"
#include "support/pointer_map.h"

// Which offsets a link may have: [0, maxOffset], and with `negative` [-maxOffset, 0) too.
struct LinkRule {
    uint64_t maxOffset = 0x1000;
    bool negative = false;

    // Whether a cell whose value is `value` leads to `next` with an allowed offset.
    bool Leads(uint64_t value, uint64_t next) const {
        return next >= value ? next - value <= maxOffset : negative && value - next <= maxOffset;
    }
};

inline constexpr uint8_t kUnreached = 0xFF;

class MapIndex {
public:
    static constexpr size_t kNone = ~size_t{0};

    // Takes the map (cells ascending, every cell and value inside its regions, as the reader
    // checks them); its regions must be page-aligned.
    explicit MapIndex(PointerMap pointerMap);
    MapIndex(const MapIndex&) = delete;
    MapIndex& operator=(const MapIndex&) = delete;

    const PointerMapInfo& Info() const { return map.info; }
    size_t size() const { return map.cells.size(); }
    uint64_t Cell(size_t i) const { return map.cells[i]; }
    uint64_t Value(size_t i) const { return map.values[i]; }
    // The fewest links from cell i to the target, kUnreached when more than Reach allowed.
    uint8_t Depth(size_t i) const { return depth[i]; }

    // The index of the cell at `address`, or kNone.
    size_t FindCell(uint64_t address) const;
    // The index of the first cell at or above `address` (size() when there is none).
    size_t FirstCellFrom(uint64_t address) const;

    // Gives every cell its depth, up to `maxDepth` links (at most 254), on every core; the
    // grouping of the values is dropped afterwards. Returns the cells reached at each depth
    // (index 0 unused).
    std::vector<uint64_t> Reach(const LinkRule& rule, size_t maxDepth);

private:
    // The page of `address` among the pages of all regions, region `r` holding it.
    size_t PageOf(uint64_t address, size_t r) const {
        return firstPage[r] + static_cast<size_t>((address - map.info.regions[r].base) >> kPageShift);
    }
    void GroupValues();
    // A window of values [lo, hi] as it meets one page.
    struct PageWindow {
        size_t page = 0;
        uint64_t lo = 0, hi = 0;
    };
    // The pages the windows meet that still hold values of cells without a depth, in order.
    std::vector<PageWindow> PagesOf(const std::vector<std::pair<uint64_t, uint64_t>>& windows) const;
    // Gives `level` to the cells without a depth whose value lies in the window of its page.
    void MarkPages(const PageWindow* pages, size_t count, uint8_t level);
    // The windows [lo, hi] of values that lead to a cell of depth `level`, merged, ascending;
    // `cells` is how many cells have that depth.
    std::vector<std::pair<uint64_t, uint64_t>> WindowsOfLevel(const LinkRule& rule, uint8_t level,
                                                              uint64_t& cells) const;

    static constexpr unsigned kPageShift = 12;

    PointerMap map;
    RegionLookup lookup;
    std::vector<size_t> firstPage;       // per region, its first page
    std::vector<uint32_t> cellsByPage;   // per page, its first cell; one more entry ends it
    std::vector<uint32_t> valuesByPage;  // per page, the first entry of byValuePage of it
    std::vector<uint32_t> byValuePage;   // cell indices grouped by the page their value lies on
    std::vector<uint32_t> unmarked;      // per page, its values whose cell has no depth yet
    std::vector<uint8_t> depth;
};

// The windows [lo, hi] of values that lead to `address` by the rule, clamped to the
// address space.
std::pair<uint64_t, uint64_t> ValuesLeadingTo(uint64_t address, const LinkRule& rule);
