#pragma once
// One pointer pass: a sweep of the game's readable memory for every aligned 8-byte cell
// whose value points into one of a set of address windows. Every pointer-chain search and
// entscan is built from passes; the pass itself knows nothing of chains or modules.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "scan/window_table.h"

struct ChunkMatches;
struct WordSearch;

// An 8-byte cell of the game and the value read there.
struct PointerHit {
    uint64_t cell = 0;
    uint64_t value = 0;
    friend bool operator==(const PointerHit&, const PointerHit&) = default;
};

// The window [address - below, address + above), the lower end clamped to 0 and the upper
// end to the top of the address space.
inline AddressWindow WindowAround(uint64_t address, uint64_t below, uint64_t above) {
    const uint64_t top = ~uint64_t{0};
    return {address > below ? address - below : 0, address > top - above ? top : address + above};
}

// The windows [cell - below, cell + 8) of cells met in ascending order, merged where they
// overlap or touch. All have the same length, so the merged windows hold exactly the values
// the separate ones would.
class MergedWindows {
public:
    explicit MergedWindows(uint64_t below) : reach(below) {}
    void Add(uint64_t cell) {
        const AddressWindow w = WindowAround(cell, reach, 8);
        if (!windows.empty() && w.lo <= windows.back().hi)
            windows.back().hi = std::max(windows.back().hi, w.hi);
        else
            windows.push_back(w);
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

// The cells of a chunk (data[0, length) read at out.address) whose value lies inside the
// table: their offsets and values into `out`, which has room for QwordRoom(length) of each.
// Returns how many there are.
size_t CellsInside(const WordSearch& search, const WindowTable& table, const uint8_t* data, size_t length,
                   ChunkMatches& out);

// One pass labelled `label` in its report-log lines; hits are appended to `out` in
// ascending cell order.
void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows, std::vector<PointerHit>& out,
                     const std::string& label);

// Which hits of a pass its caller is handed; every hit counts for the pass's report-log
// lines. Those whose cell lies in `cells` and whose value lies in `values`, and of values
// that are no multiple of 8, only those inside `unalignedValues` when it is given. The
// reading threads sort them out, so that a caller that wants few of millions of hits is
// not handed the rest.
struct PassHandOver {
    AddressWindow cells{0, ~uint64_t{0}};
    AddressWindow values{0, ~uint64_t{0}};
    const WindowTable* unalignedValues = nullptr;
    // Set by the caller once it wants no more hits: the chunks searched from then on are
    // only counted.
    const std::atomic<bool>* enough = nullptr;
};

// The same pass handing its hits over a chunk at a time (ascending cell order) instead of
// keeping them, for callers that need only some of a possibly huge number of hits. Returns
// the number of hits, handed over or not.
using PointerHitSink = std::function<void(const PointerHit* hits, size_t count)>;
uint64_t ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows, const PointerHitSink& sink,
                         const std::string& label, const PassHandOver& handOver = {});
