#include "scan/window_table.h"

#include <limits>
#include <utility>

namespace {

bool ByLoThenHi(const AddressWindow& a, const AddressWindow& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; }

constexpr unsigned kFinestGranule = 10;           // 1 KiB
constexpr uint64_t kMaxGranules = 1u << 21;       // 512 KiB of kinds, 8 MiB of window indexes
constexpr uint64_t kPartGap = uint64_t{1} << 28;  // 256 MiB without windows may split the table

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > kTop - b ? kTop : a + b; }

// lo + g * 2^shift, held at the top of the address space.
uint64_t GranuleStart(uint64_t lo, uint64_t g, unsigned shift) {
    if (shift > 0 && g > (kTop >> shift)) return kTop;
    return SaturatingAdd(lo, g << shift);
}

// The granules of 2^shift bytes from lo that cover [lo, hi).
uint64_t GranuleCount(uint64_t lo, uint64_t hi, unsigned shift) { return ((hi - lo - 1) >> shift) + 1; }

// The values inside the windows, as intervals: the union of the windows above
// kMinPointerValue, in ascending order.
std::vector<AddressWindow> InsideSpans(const std::vector<AddressWindow>& windows) {
    std::vector<AddressWindow> spans;
    for (const AddressWindow& w : windows) {
        const uint64_t start = std::max(w.lo, kMinPointerValue);
        if (start >= w.hi) continue;
        if (!spans.empty() && start <= spans.back().hi)
            spans.back().hi = std::max(spans.back().hi, w.hi);
        else
            spans.push_back({start, w.hi});
    }
    return spans;
}

}  // namespace

void SortUniqueWindows(std::vector<AddressWindow>& windows) {
    std::sort(windows.begin(), windows.end(), ByLoThenHi);
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
}

WindowSet MakeWindowSet(const std::vector<AddressWindow>& windows) {
    WindowSet set{windows};
    std::sort(set.sorted.begin(), set.sorted.end(), ByLoThenHi);
    return set;
}

WindowTable::WindowTable(WindowSet set) : windows(std::move(set.sorted)) { Build(); }

void WindowTable::Build() {
    const std::vector<AddressWindow> spans = InsideSpans(windows);
    if (spans.empty()) return;
    if (windows.size() <= kFewWindows) {
        few = windows.size();
        for (size_t k = 0; k < few; ++k) {
            fewLo[k] = windows[k].lo;
            fewHi[k] = windows[k].hi;
        }
    }
    lo = spans.front().lo;
    hi = spans.back().hi;
    exactBound = spans.size() == 1;
    SplitIntoParts(spans);
    const unsigned shift = GranuleShift();
    const size_t granules = CountWindowsPerBlock(shift);
    MarkGranules(spans, shift, granules);
}

// The widest gaps (of at least kPartGap) split the spans into parts with tables of their own.
void WindowTable::SplitIntoParts(const std::vector<AddressWindow>& spans) {
    std::vector<size_t> gaps;  // span i + 1 starts a part
    for (size_t i = 0; i + 1 < spans.size(); ++i)
        if (spans[i + 1].lo - spans[i].hi >= kPartGap) gaps.push_back(i + 1);
    const auto gapBefore = [&](size_t i) { return spans[i].lo - spans[i - 1].hi; };
    if (gaps.size() > kMaxParts - 1) {
        std::nth_element(gaps.begin(), gaps.begin() + (kMaxParts - 1), gaps.end(),
                         [&](size_t a, size_t b) { return gapBefore(a) > gapBefore(b); });
        gaps.resize(kMaxParts - 1);
    }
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
    for (size_t k = 0; k < kMaxParts; ++k) partStarts[k] = k < parts.size() ? parts[k].lo : kTop;
}

// One granule size for all parts: the finest whose tables stay within kMaxGranules.
unsigned WindowTable::GranuleShift() const {
    unsigned shift = kFinestGranule;
    for (;; ++shift) {
        uint64_t total = 0;
        for (const Part& part : parts) total += GranuleCount(part.lo, part.hi, shift);
        if (total <= kMaxGranules || shift == 63) return shift;
    }
}

// Lays the parts out at granules of 2^shift and fills first[]: per part, count the windows
// by the first block starting at or above their lo (those before the part count for its
// first block), then sum up. Returns the number of granules of all parts.
size_t WindowTable::CountWindowsPerBlock(unsigned shift) {
    size_t granules = 0;
    size_t nextWindow = 0;
    for (Part& part : parts) {
        part.shift = shift;
        part.granules = granules;
        part.first = first.size();
        const uint64_t count = GranuleCount(part.lo, part.hi, shift);
        const uint64_t blocks = (count + kBlockGranules - 1) / kBlockGranules;
        first.resize(first.size() + blocks + 1, 0);
        uint32_t* counts = first.data() + part.first;
        const uint64_t partEnd = GranuleStart(part.lo, count, shift);
        for (; nextWindow < windows.size() && windows[nextWindow].lo <= partEnd; ++nextWindow) {
            const uint64_t start = windows[nextWindow].lo;
            const uint64_t g = start <= part.lo ? 0 : ((start - part.lo - 1) >> shift) + 1;
            ++counts[(g + kBlockGranules - 1) / kBlockGranules];
        }
        counts[0] += static_cast<uint32_t>(part.first == 0 ? 0 : first[part.first - 1]);
        for (uint64_t b = 1; b <= blocks; ++b) counts[b] += counts[b - 1];
        granules += count;
    }
    return granules;
}

// kinds: none but in the granules the windows cover. Within a granule each window that
// starts there decides from its lo to the next one's lo, and the last window starting at or
// below the granule's start decides before them (the test's own rule); the granule is all
// inside when every such piece is, none when no piece is. Windows that overlap densely, as
// the pointer searches' do, leave few granules to the exact test.
void WindowTable::MarkGranules(const std::vector<AddressWindow>& spans, unsigned shift, size_t granules) {
    kinds.assign((granules + 31) / 32, 0);
    size_t part = 0;
    size_t below = 0;  // the windows whose lo is at or below the granule's start
    for (const AddressWindow& span : spans) {
        while (span.lo >= parts[part].hi) ++part;
        const Part& p = parts[part];
        const uint64_t firstGranule = (span.lo - p.lo) >> shift;
        const uint64_t lastGranule = (span.hi - 1 - p.lo) >> shift;
        for (uint64_t g = firstGranule; g <= lastGranule; ++g) {
            const uint64_t start = GranuleStart(p.lo, g, shift);
            const uint64_t end = GranuleStart(p.lo, g + 1, shift);
            while (below < windows.size() && windows[below].lo <= start) ++below;
            const unsigned kind = KindOfGranule(start, end, below);
            const uint64_t at = p.granules + g;
            kinds[at / 32] |= uint64_t{kind} << (at % 32 * 2);
        }
    }
}

// The kind of the granule [start, end), `below` the first window whose lo lies above start.
unsigned WindowTable::KindOfGranule(uint64_t start, uint64_t end, size_t below) const {
    bool all = true, none = true;
    uint64_t from = start;
    uint64_t reach = below == 0 ? 0 : windows[below - 1].hi;
    const auto piece = [&](uint64_t to) {  // [from, to), inside below `reach`
        if (from >= to) return;
        all = all && reach >= to;
        none = none && reach <= from;
    };
    for (size_t k = below; k < windows.size() && windows[k].lo < end; ++k) {
        piece(windows[k].lo);
        from = windows[k].lo;
        reach = windows[k].hi;
    }
    piece(end);
    if (all) return kAll;
    return none ? kNone : kSome;
}

size_t WindowTable::Select(const uint64_t* values, size_t count, uint32_t* inside) const {
    size_t found = 0;
    if (parts.empty()) return 0;
    if (few != 0) return SelectAmongFew(values, count, inside);
    SelectStep step;
    for (size_t start = 0; start < count; start += kSelectStep) {
        step.count = std::min(kSelectStep, count - start);
        step.partly = 0;
        if (parts.size() == 1)
            KindsFromOnePart(values + start, step);
        else
            KindsFromParts(values + start, step);
        DecidePartlyInside(values + start, step);
        for (size_t j = 0; j < step.count; ++j) {
            inside[found] = static_cast<uint32_t>(start + j);
            found += step.kind[j] == kAll;
        }
    }
    return found;
}

// The test's own rule over every window, without a branch: the end of the last window
// whose lo is not above v decides.
size_t WindowTable::SelectAmongFew(const uint64_t* values, size_t count, uint32_t* inside) const {
    size_t found = 0;
    for (size_t j = 0; j < count; ++j) {
        const uint64_t v = values[j];
        uint64_t end = 0;
        for (size_t k = 0; k < few; ++k) end = fewLo[k] <= v ? fewHi[k] : end;
        inside[found] = static_cast<uint32_t>(j);
        found += v >= kMinPointerValue && v < end;
    }
    return found;
}

// Windows that lie together: one table, no search for the part. The granules first, their
// kinds' words loading meanwhile (the table is larger than the nearest caches), then the kinds.
void WindowTable::KindsFromOnePart(const uint64_t* values, SelectStep& step) const {
    constexpr uint64_t kOutside = ~uint64_t{0};
    const unsigned shift = parts.front().shift;
    const uint64_t width = hi - lo;
    const uint64_t* const kindWords = kinds.data();
    uint64_t granule[kSelectStep];
    for (size_t j = 0; j < step.count; ++j) {
        const uint64_t offset = values[j] - lo;
        granule[j] = offset < width ? offset >> shift : kOutside;
        __builtin_prefetch(&kindWords[(granule[j] == kOutside ? 0 : granule[j]) / 32]);
    }
    for (size_t j = 0; j < step.count; ++j) {
        const uint64_t g = granule[j];
        step.at[j] = g >> kBlockShift;
        step.kind[j] = g == kOutside ? kNone : static_cast<unsigned>(kindWords[g / 32] >> (g % 32 * 2)) & 3u;
        step.some[step.partly] = static_cast<uint32_t>(j);
        step.partly += step.kind[j] == kSome;
    }
}

// Windows in parts far apart: each value's part by counting the part starts at or below
// it (values inside the bound lie below the top, so unused starts never count), then as
// for one part.
void WindowTable::KindsFromParts(const uint64_t* values, SelectStep& step) const {
    constexpr uint64_t kOutside = ~uint64_t{0};
    const uint64_t width = hi - lo;
    const uint64_t* const kindWords = kinds.data();
    uint64_t granule[kSelectStep];
    for (size_t j = 0; j < step.count; ++j) {
        const uint64_t v = values[j];
        size_t p = 0;
        for (size_t k = 1; k < kMaxParts; ++k) p += v >= partStarts[k];
        const Part& part = parts[v - lo < width ? p : 0];
        const uint64_t offset = v - part.lo;
        const bool inPart = v - lo < width && v >= part.lo && v < part.hi;
        const uint64_t local = offset >> part.shift;
        granule[j] = inPart ? part.granules + local : kOutside;
        step.at[j] = part.first + (local >> kBlockShift);
        __builtin_prefetch(&kindWords[(granule[j] == kOutside ? 0 : granule[j]) / 32]);
    }
    for (size_t j = 0; j < step.count; ++j) {
        const uint64_t g = granule[j];
        step.kind[j] = g == kOutside ? kNone : static_cast<unsigned>(kindWords[g / 32] >> (g % 32 * 2)) & 3u;
        step.some[step.partly] = static_cast<uint32_t>(j);
        step.partly += step.kind[j] == kSome;
    }
}

// The exact test for the values whose granule is only partly inside; their memory loads
// (the block's entry, then its first window) start together.
void WindowTable::DecidePartlyInside(const uint64_t* values, SelectStep& step) const {
    for (size_t s = 0; s < step.partly; ++s) __builtin_prefetch(&first[step.at[step.some[s]]]);
    for (size_t s = 0; s < step.partly; ++s) {
        const uint32_t from = first[step.at[step.some[s]]];
        __builtin_prefetch(&windows[from == 0 ? 0 : from - 1]);
    }
    for (size_t s = 0; s < step.partly; ++s) {
        const size_t j = step.some[s];
        step.kind[j] = InsideAmong(values[j], first[step.at[j]], first[step.at[j] + 1]) ? kAll : kNone;
    }
}

bool WindowTable::InsideAmong(uint64_t v, uint32_t from, uint32_t to) const {
    const auto after = std::upper_bound(windows.begin() + from, windows.begin() + to, v,
                                        [](uint64_t x, const AddressWindow& w) { return x < w.lo; });
    return after != windows.begin() && v < (after - 1)->hi;
}
