/*
 * Runs one pointer pass and builds the table it filters with. RunPass turns the windows into a
 * WindowTable and lets SweepChunks hand it each chunk. The aligned 8-byte values inside the
 * table's outer bound become candidates, and only those the table's exact test accepts become
 * hits, in ascending cell order. The table splits the merged windows into at most kMaxParts parts
 * at wide gaps and marks each granule of a part as none, some or all inside, so most values are
 * settled by one 2-bit lookup. The two ScanPointerPass forms differ only in whether hits are kept
 * or handed to a sink.
 */
#include "commands/pointer_pass.h"

#include <limits>
#include <utility>

#include "app/report_log.h"
#include "commands/memory_sweep.h"
#include "commands/word_search.h"
#include "core/little_endian.h"

namespace {

constexpr uint64_t kCellSize = 8;

// Equal lo falls back to hi ascending, so among windows sharing a lo the widest comes last, the
// one the WindowSet test looks at.
bool ByLoThenHi(const AddressWindow& a, const AddressWindow& b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
}

// The walk shared by both forms: with a sink, `hits` holds one chunk's hits at a time.
void RunPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
             const std::string& label, std::vector<PointerHit>& hits, const PointerHitSink* sink) {
    // Built once per pass, before the sweep, and read by every chunk's filter.
    const WindowTable table(MakeWindowSet(windows));
    AppendReport("  [pass " + label + "] bat dau quet...");
    uint64_t scannedMb = 0;
    uint64_t found = 0;
    const WordSearch& search = BestWordSearch();
    SweepChunks(
        reader, kCellSize,
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            // The cells within the bound of all windows, for the table to decide on.
            ForEachMatch(
                length,
                [&](size_t from, MatchBatch& batch) {
                    // A cheap first cut: only the table's outer bound [Low, High) is checked here,
                    // and every value inside a window lies within it.
                    return search.qwordsInRange(data, length, from, table.Low(), table.High(), batch);
                },
                [&](size_t k) {
                    // Offsets are stored relative to the chunk and joined to matches.address when
                    // the hit is made.
                    out.offsets.push_back(static_cast<uint32_t>(k));
                    out.values.push_back(LoadLittleEndian<uint64_t>(data, k));
                });
            // A chunk with no candidates reports none, so the match step sees only chunks that had
            // some.
            return !out.offsets.empty();
        },
        [&](const ChunkMatches& matches) {
            const size_t before = hits.size();
            // The exact test drops candidates that fall in gaps between windows or below
            // kMinPointerValue.
            for (size_t k = 0; k < matches.offsets.size(); ++k)
                if (table.Contains(matches.values[k])) hits.push_back({matches.address + matches.offsets[k], matches.values[k]});
            found += hits.size() - before;
            // With a sink, the hits are handed over and cleared here, so `hits` never holds more
            // than one chunk's worth. Without one they pile up in the caller's vector.
            if (sink && !hits.empty()) {
                (*sink)(hits.data(), hits.size());
                hits.clear();
            }
        },
        [&](const RegionInfo& region) {
            // Each region adds regionSize / kSweepChunk to the counter, and a progress line is
            // written whenever the running total lands on a multiple of 1024.
            scannedMb += region.regionSize / kSweepChunk;
            if (scannedMb % 1024 == 0)
                AppendReport("    [progress] " + std::to_string(scannedMb) + " MB, " + std::to_string(found) +
                             " match");
            return true;
        });
    AppendReport("  [pass " + label + "] xong: " + std::to_string(found) + " match");
}

constexpr unsigned kFinestGranule = 10;          // 1 KiB
constexpr uint64_t kMaxGranules = 1u << 21;      // 512 KiB of kinds, 8 MiB of window indexes
constexpr size_t kMaxParts = 8;
constexpr uint64_t kPartGap = uint64_t{1} << 28;  // 256 MiB without windows may split the table

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > kTop - b ? kTop : a + b; }

// lo + g * 2^shift, held at the top of the address space.
uint64_t GranuleStart(uint64_t lo, uint64_t g, unsigned shift) {
    // Guards the shift itself: g << shift would lose high bits once g exceeds kTop >> shift.
    if (shift > 0 && g > (kTop >> shift)) return kTop;
    return SaturatingAdd(lo, g << shift);
}

}  // namespace

bool FindGameModule(ModuleInfo& out) {
    return FindModule(FindProcessIdByName(kGameExecutable), kGameExecutable, out);
}

AddressWindow WindowAround(uint64_t address, uint64_t below, uint64_t above) {
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    // Both ends clamp instead of wrapping. For example, address 0x40 with below 0x100 gives lo 0.
    return {address > below ? address - below : 0, address > top - above ? top : address + above};
}

void SortUniqueWindows(std::vector<AddressWindow>& windows) {
    std::sort(windows.begin(), windows.end(), ByLoThenHi);
    // std::unique removes only adjacent equal pairs, which after the sort are exactly the
    // duplicates.
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
}

WindowSet MakeWindowSet(const std::vector<AddressWindow>& windows) {
    WindowSet set{windows};
    std::sort(set.sorted.begin(), set.sorted.end(), ByLoThenHi);
    return set;
}

HitRange CellsReachedFrom(const std::vector<PointerHit>& hits, uint64_t value, uint64_t maxOffset) {
    const auto first = std::lower_bound(hits.begin(), hits.end(), value,
                                        [](const PointerHit& h, uint64_t v) { return h.cell < v; });
    // Distances rather than value + maxOffset, which may pass the top of the address space.
    const auto last = std::partition_point(first, hits.end(), [&](const PointerHit& h) {
        // Every hit from `first` on has cell >= value, so the subtraction cannot wrap. With value
        // 0x1000 and maxOffset 0x10, cells 0x1000 through 0x1010 fall in the range.
        return h.cell - value <= maxOffset;
    });
    return {static_cast<size_t>(first - hits.begin()), static_cast<size_t>(last - hits.begin())};
}

WindowTable::WindowTable(WindowSet set) : windows(std::move(set.sorted)) { Build(); }

void WindowTable::Build() {
    // The values inside as intervals: the union of the windows above kMinPointerValue.
    std::vector<AddressWindow> spans;
    // The windows are sorted by lo, so each window either extends the last span or starts a new
    // one. For example, [0x8000, 0x12000) is cut to the span [0x10000, 0x12000).
    for (const AddressWindow& w : windows) {
        const uint64_t start = std::max(w.lo, kMinPointerValue);
        if (start >= w.hi) continue;
        if (!spans.empty() && start <= spans.back().hi) spans.back().hi = std::max(spans.back().hi, w.hi);
        else spans.push_back({start, w.hi});
    }
    // With no spans, lo and hi stay 0 and there are no parts, so KindOf answers kNone for every
    // value.
    if (spans.empty()) return;
    lo = spans.front().lo;
    hi = spans.back().hi;

    // The widest gaps (of at least kPartGap) split the spans into parts with tables of their own.
    std::vector<size_t> gaps;  // span i + 1 starts a part
    for (size_t i = 0; i + 1 < spans.size(); ++i)
        if (spans[i + 1].lo - spans[i].hi >= kPartGap) gaps.push_back(i + 1);
    const auto gapBefore = [&](size_t i) { return spans[i].lo - spans[i - 1].hi; };
    // With too many gaps, only the kMaxParts - 1 widest are kept. nth_element with the "greater"
    // comparator moves those to the front.
    if (gaps.size() > kMaxParts - 1) {
        std::nth_element(gaps.begin(), gaps.begin() + (kMaxParts - 1), gaps.end(),
                         [&](size_t a, size_t b) { return gapBefore(a) > gapBefore(b); });
        gaps.resize(kMaxParts - 1);
    }
    // Back in address order, so parts come out ascending. The pushed span count closes the last
    // part.
    std::sort(gaps.begin(), gaps.end());
    gaps.push_back(spans.size());
    size_t startSpan = 0;
    for (size_t end : gaps) {
        Part part;
        part.lo = spans[startSpan].lo;
        part.hi = spans[end - 1].hi;
        parts.push_back(part);
        startSpan = end;
    }

    // One granule size for all parts: the finest whose tables stay within kMaxGranules.
    unsigned shift = kFinestGranule;
    // Ceiling of the part's width over 2^s. For example, a part of 0x801 values at shift 10 gives
    // (0x800 >> 10) + 1 = 3 granules.
    const auto granulesAt = [&](const Part& part, unsigned s) { return ((part.hi - part.lo - 1) >> s) + 1; };
    for (;; ++shift) {
        uint64_t total = 0;
        for (const Part& part : parts) total += granulesAt(part, shift);
        // Shift 63 ends the search even if the tables still exceed kMaxGranules.
        if (total <= kMaxGranules || shift == 63) break;
    }

    size_t granules = 0;
    size_t next = 0;  // windows with lo at or below the granule start, counted as the starts rise
    for (Part& part : parts) {
        part.shift = shift;
        part.granules = granules;
        part.first = first.size();
        const uint64_t count = granulesAt(part, shift);
        // The extra entry at g == count closes the part, so the entry after every granule exists.
        for (uint64_t g = 0; g <= count; ++g) {
            const uint64_t start = GranuleStart(part.lo, g, shift);
            while (next < windows.size() && windows[next].lo <= start) ++next;
            first.push_back(static_cast<uint32_t>(next));
        }
        granules += count;
    }
    kinds.assign((granules + 31) / 32, 0);
    for (const Part& part : parts) {
        const uint64_t count = granulesAt(part, shift);
        for (uint64_t g = 0; g < count; ++g) {
            const uint32_t from = first[part.first + g];
            unsigned kind = kSome;
            // No window starts inside the granule: the same window decides for all of it.
            if (from == first[part.first + g + 1]) {
                // windows[from - 1] is the last window starting at or before the granule's start.
                // For example, with only [0x10000, 0x11000) and a 1 KiB granule at 0x10400, the
                // end 0x11000 passes the next start 0x10800, so the kind is kAll.
                const uint64_t end = from == 0 ? 0 : windows[from - 1].hi;
                if (end <= GranuleStart(part.lo, g, shift)) kind = kNone;
                else if (end >= GranuleStart(part.lo, g + 1, shift)) kind = kAll;
            }
            const uint64_t at = part.granules + g;
            // Each uint64_t word packs 32 granules at 2 bits each.
            kinds[at / 32] |= uint64_t{kind} << (at % 32 * 2);
        }
    }
}

bool WindowTable::InsideAmong(uint64_t v, uint32_t from, uint32_t to) const {
    // Searches only windows[from, to). When none of them starts at or below v, after - 1 is
    // windows[from - 1], which is then the window tested.
    const auto after = std::upper_bound(windows.begin() + from, windows.begin() + to, v,
                                        [](uint64_t x, const AddressWindow& w) { return x < w.lo; });
    return after != windows.begin() && v < (after - 1)->hi;
}

void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     std::vector<PointerHit>& out, const std::string& label) {
    // No sink: every hit stays in `out`.
    RunPass(reader, windows, label, out, nullptr);
}

void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     const PointerHitSink& sink, const std::string& label) {
    std::vector<PointerHit> chunkHits;
    // A scratch vector reused for each chunk's hits before they are handed to the sink.
    RunPass(reader, windows, label, chunkHits, &sink);
}
