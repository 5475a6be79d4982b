#pragma once
// The maps a search runs over, made ready for it as they are read.
//
// The first map is the one whose chains are built: every pointer of it is held, compactly
// (the cells of each page of its regions as 16-bit places, the values as offsets into its
// regions laid end to end), with each cell's depth, the fewest links that lead from it to the
// map's target. Depths are found level by level: level 1 as the map is read, each further
// level in one pass over the cells without a depth, on every core, a cell joining it when some
// cell of the levels before lies within reach of its value. That is decided from one bit per
// 512 bytes of the regions (whether a cell of the levels before lies there: 512 KiB for 2 GiB,
// which the caches hold), the cells themselves looked at only in the 512 bytes at either end of
// the window, so a level costs the same whatever the number of paths through it.
//
// A further map only has to answer for the few cells a chain of the first map leads to in it:
// it is read once to check it and to note where each stretch of its blocks starts, then a
// stretch is read again and decoded when a cell of it is asked for. Of its depths only those
// that cost nothing are kept: which cells lead to its target in one link.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/map_regions.h"
#include "support/pointer_map.h"
#include "support/pointer_map_file.h"

// Which offsets a link may have: [0, maxOffset], and with `negative` [-maxOffset, 0) too.
struct LinkRule {
    uint64_t maxOffset = 0x1000;
    bool negative = false;

    // Whether a cell whose value is `value` leads to `next` with an allowed offset.
    bool Leads(uint64_t value, uint64_t next) const {
        return next >= value ? next - value <= maxOffset : negative && value - next <= maxOffset;
    }
    // The addresses a cell holding `value` leads to: [lo, hi], clamped to the address space.
    std::pair<uint64_t, uint64_t> LedTo(uint64_t value) const {
        constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
        const uint64_t lo = !negative ? value : value > maxOffset ? value - maxOffset : 0;
        const uint64_t hi = value > kTop - maxOffset ? kTop : value + maxOffset;
        return {lo, hi};
    }
};

inline constexpr uint8_t kUnreached = 0xFF;

class FirstMap {
public:
    static constexpr size_t kNone = ~size_t{0};
    // The most depth Load gives.
    static constexpr size_t kMostDepth = kUnreached - 1;
    // Cells are counted in 32 bits.
    static constexpr uint64_t kMostPointers = 0xFFFFFFFFull;

    // Reads the map and gives every cell its depth, up to `maxDepth` links. False with `error`
    // saying what is wrong with the map (one line, without its name).
    bool Load(MapBytes& bytes, const LinkRule& rule, size_t maxDepth, std::string& error, bool checkSums = true);

    const PointerMapInfo& Info() const { return info; }
    size_t size() const { return slots.size(); }
    // The cells of each depth (index 0 unused).
    const std::vector<uint64_t>& PerDepth() const { return perDepth; }

    uint8_t Depth(size_t i) const { return depth[i]; }
    uint64_t Value(size_t i) const { return Address(CompactValue(i)); }
    uint64_t Cell(size_t i) const;
    // The index of the cell at `address`, or kNone.
    size_t FindCell(uint64_t address) const;

    // visit(i, cell) for every cell in [lo, hi], ascending.
    template <typename Visit>
    void ForEachCellIn(uint64_t lo, uint64_t hi, Visit&& visit) const {
        const std::vector<MapRegion>& regions = info.regions;
        for (size_t r = lookup.FirstEndingAbove(lo); r < regions.size() && regions[r].base <= hi; ++r) {
            const uint64_t from = std::max(lo, regions[r].base), to = std::min(hi, regions[r].End() - 1);
            const uint64_t firstPage = regionPages[r] + ((from - regions[r].base) >> kPageShift);
            const uint64_t lastPage = regionPages[r] + ((to - regions[r].base) >> kPageShift);
            for (uint64_t page = firstPage; page <= lastPage; ++page) {
                const uint64_t pageAddress = regions[r].base + ((page - regionPages[r]) << kPageShift);
                for (size_t i = pageFirst[page]; i < pageFirst[page + 1]; ++i) {
                    const uint64_t cell = pageAddress + (uint64_t{slots[i]} << 3);
                    if (cell < from) continue;
                    if (cell > to) return;
                    visit(i, cell);
                }
            }
        }
    }

private:
    static constexpr unsigned kPageShift = 12;
    // A page's 512 places (8-byte steps) are 8 granules of 64, one bit of a byte each.
    static constexpr unsigned kSlotShift = 3, kGranuleSlotsShift = 6;
    static constexpr uint64_t kSlotsPerPage = uint64_t{1} << (kPageShift - kSlotShift);
    // The widest window tested in the places of its region; wider ones go region by region.
    static constexpr uint64_t kMostPlacedReach = uint64_t{1} << 24;

    // The bits of a level's pass: per page, a byte of granules holding cells of the levels
    // before, and one where the cells it gives the level go; per granule, the lowest and the
    // highest place of those cells in it (low | high << 8); per page too, whether a region
    // starts there.
    struct LevelBits {
        std::vector<uint8_t> marked, fresh;
        std::vector<uint16_t> ranges;
        std::vector<uint64_t> regionStarts;
    };

    bool Start(const PointerMapInfo& read, uint64_t pointers, std::string& error);
    bool TakeBlock(const MapBlockRead& block);
    void Reach(size_t maxDepth);
    // Gives `level` to the cells without a depth whose value leads to a cell of a lower level;
    // their number.
    uint64_t MarkLevel(uint8_t level, LevelBits& bits) const;
    bool LeadsToMarked(uint64_t compact, uint8_t level, const LevelBits& bits) const;
    // Whether a cell of a level below `level` lies in places [a, b] (of one region).
    bool AnyMarkedIn(uint64_t a, uint64_t b, uint8_t level, const LevelBits& bits) const;
    // The same for places [a, b] of one granule, by its cells.
    bool AnyMarkedCell(uint64_t a, uint64_t b, uint8_t level) const;
    // Puts the cells of `level` on the page into the granules' ranges.
    void AddToRanges(size_t page, uint8_t level, LevelBits& bits) const;

    uint64_t CompactValue(size_t i) const {
        return valueLow[i] | (valueHigh.empty() ? 0 : uint64_t{valueHigh[i]} << 32);
    }
    // The address of a place in the regions laid end to end.
    uint64_t Address(uint64_t compact) const {
        const uint32_t r = pageRegion[compact >> kPageShift];
        return info.regions[r].base + (compact - (regionPages[r] << kPageShift));
    }

    PointerMapInfo info;
    LinkRule rule;
    RegionLookup lookup;
    std::vector<uint64_t> regionPages;  // per region, its first page; one more entry ends the last
    std::vector<uint32_t> pageRegion;   // per page, its region
    std::vector<uint32_t> pageFirst;    // per page, its first cell; one more entry ends the last
    std::vector<uint16_t> slots;        // per cell, its place in its page (in 8-byte steps)
    std::vector<uint32_t> valueLow;     // per cell, its value's place in the regions laid end to end
    std::vector<uint8_t> valueHigh;     // and the bits above 32 of it (none when the regions are smaller)
    mutable std::vector<uint8_t> depth;
    std::vector<uint64_t> perDepth;
};

class FurtherMap {
public:
    // Reads and checks the map; false with `error` saying what is wrong with it (one line,
    // without its name). The bytes are read again as the search asks.
    bool Load(std::unique_ptr<MapBytes> bytes, const LinkRule& rule, std::string& error, bool checkSums = true);

    const PointerMapInfo& Info() const { return info; }
    uint64_t Pointers() const { return pointers; }
    // The cells whose value leads to the target in one link.
    uint64_t NearTarget() const { return nearTargetCount; }

    // The value of the cell at `address`; false when it holds no pointer, or when reading the
    // map again failed (Failed says so then).
    bool Find(uint64_t address, uint64_t& value) const;
    // Whether a cell holding `value` may lead to the target in at most `links` links as far as
    // this map can tell: exactly for one and two links, always for more.
    bool MayReach(uint64_t value, size_t links) const;
    // Whether reading the map again failed, and why.
    bool Failed(std::string& why) const;

private:
    struct Stretch {
        uint64_t cell = 0, value = 0;
        uint64_t bit = 0;  // where its bits start among the file's, after its first pointer
        uint64_t end = 0;  // the byte after its bits
        uint32_t count = 0, block = 0;
    };
    // The pointers of stretches read again, a few at a time.
    struct CachedStretch {
        size_t stretch = ~size_t{0};
        uint32_t count = 0;
        uint64_t cells[kMapStretch];
        uint64_t values[kMapStretch];
    };
    static constexpr size_t kCachedStretches = 1024;

    bool TakeBlock(const MapBlockRead& block);
    bool DecodeStretch(size_t s, CachedStretch& into) const;

    PointerMapInfo info;
    LinkRule rule;
    uint64_t pointers = 0;
    std::unique_ptr<MapBytes> bytes;
    std::mutex taking;
    std::vector<MapBlockHeader> headers;  // per block
    std::vector<Stretch> stretches;       // ascending by cell
    // The cells that lead to the target in one link, ascending; dropped when there are too many
    // (then two links are never ruled out).
    std::vector<uint64_t> nearTarget;
    uint64_t nearTargetCount = 0;
    bool nearTargetKept = true;

    mutable std::mutex reading;
    mutable std::vector<CachedStretch> cache;
    mutable std::string failure;
};
