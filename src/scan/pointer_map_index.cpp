#include "scan/pointer_map_index.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "support/cpu_threads.h"

namespace {

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

// Fewer items than this are not worth a thread.
constexpr size_t kItemsPerCore = size_t{1} << 16;

// Calls work(first, last, part) on every core for consecutive parts of [0, count).
template <typename Work>
void SplitAcrossCores(size_t count, Work&& work) {
    const size_t parts = std::clamp<size_t>(count / kItemsPerCore, 1, CpuThreads());
    std::atomic<size_t> next{0};
    RunOnCpuThreads(parts, [&] {
        for (size_t part; (part = next.fetch_add(1)) < parts;)
            work(count * part / parts, count * (part + 1) / parts, part);
    });
}

}  // namespace

std::pair<uint64_t, uint64_t> ValuesLeadingTo(uint64_t address, const LinkRule& rule) {
    const uint64_t lo = address > rule.maxOffset ? address - rule.maxOffset : 0;
    const uint64_t hi = !rule.negative ? address : address > kTop - rule.maxOffset ? kTop : address + rule.maxOffset;
    return {lo, hi};
}

MapIndex::MapIndex(PointerMap pointerMap) : map(std::move(pointerMap)), lookup(map.info.regions) {
    size_t pages = 0;
    for (const MapRegion& region : map.info.regions) {
        firstPage.push_back(pages);
        pages += static_cast<size_t>(region.size >> kPageShift);
    }
    // Cells ascend, and so do the pages of the regions: one walk sets each page's first cell.
    cellsByPage.resize(pages + 1);
    size_t cell = 0, page = 0;
    for (size_t r = 0; r < map.info.regions.size(); ++r) {
        const MapRegion& region = map.info.regions[r];
        for (uint64_t start = region.base; start < region.End(); start += uint64_t{1} << kPageShift, ++page) {
            while (cell < map.cells.size() && map.cells[cell] < start) ++cell;
            cellsByPage[page] = static_cast<uint32_t>(cell);
        }
    }
    cellsByPage[pages] = static_cast<uint32_t>(map.cells.size());
    depth.assign(map.cells.size(), kUnreached);
}

size_t MapIndex::FindCell(uint64_t address) const {
    const size_t at = FirstCellFrom(address);
    return at < map.cells.size() && map.cells[at] == address ? at : kNone;
}

size_t MapIndex::FirstCellFrom(uint64_t address) const {
    const size_t r = lookup.Find(address);
    if (r == RegionLookup::kNone) {
        // Below a region (or above all): its first cell, wherever that is.
        const size_t next = lookup.FirstEndingAbove(address);
        return next == map.info.regions.size() ? map.cells.size() : cellsByPage[firstPage[next]];
    }
    const size_t page = PageOf(address, r);
    const auto first = map.cells.begin() + cellsByPage[page], last = map.cells.begin() + cellsByPage[page + 1];
    const auto at = std::lower_bound(first, last, address);
    return static_cast<size_t>(at - map.cells.begin());
}

void MapIndex::GroupValues() {
    const size_t pages = cellsByPage.size() - 1, count = map.cells.size();
    // Each core counts the pages of its part of the values, then places its part, starting
    // where the parts before it end: a counting sort in two passes.
    const size_t parts = std::clamp<size_t>(count / kItemsPerCore, 1, CpuThreads());
    std::vector<std::vector<uint32_t>> counts(parts, std::vector<uint32_t>(pages + 1, 0));
    std::vector<uint32_t> pageOf(count);
    SplitAcrossCores(count, [&](size_t first, size_t last, size_t part) {
        std::vector<uint32_t>& mine = counts[part];
        for (size_t i = first; i < last; ++i) {
            const size_t r = lookup.Find(map.values[i]);
            pageOf[i] = static_cast<uint32_t>(PageOf(map.values[i], r));
            ++mine[pageOf[i]];
        }
    });
    valuesByPage.assign(pages + 1, 0);
    uint32_t running = 0;
    for (size_t page = 0; page < pages; ++page) {
        valuesByPage[page] = running;
        for (std::vector<uint32_t>& mine : counts) {
            const uint32_t n = mine[page];
            mine[page] = running;
            running += n;
        }
    }
    valuesByPage[pages] = running;
    unmarked.resize(pages);
    for (size_t page = 0; page < pages; ++page) unmarked[page] = valuesByPage[page + 1] - valuesByPage[page];
    byValuePage.resize(count);
    SplitAcrossCores(count, [&](size_t first, size_t last, size_t part) {
        std::vector<uint32_t>& next = counts[part];
        for (size_t i = first; i < last; ++i) byValuePage[next[pageOf[i]]++] = static_cast<uint32_t>(i);
    });
}

std::vector<MapIndex::PageWindow> MapIndex::PagesOf(const std::vector<std::pair<uint64_t, uint64_t>>& windows) const {
    std::vector<PageWindow> pages;
    const std::vector<MapRegion>& regions = map.info.regions;
    for (const auto& [lo, hi] : windows)
        for (size_t r = lookup.FirstEndingAbove(lo); r < regions.size() && regions[r].base <= hi; ++r) {
            const uint64_t from = std::max(lo, regions[r].base), to = std::min(hi, regions[r].End() - 1);
            // Pages whose every value has a depth are passed over: from the third level on,
            // most of a dense map's are.
            for (size_t page = PageOf(from, r), last = PageOf(to, r); page <= last; ++page)
                if (unmarked[page] != 0) pages.push_back({page, lo, hi});
        }
    return pages;
}

void MapIndex::MarkPages(const PageWindow* pages, size_t count, uint8_t level) {
    for (size_t n = 0; n < count; ++n) {
        const PageWindow& p = pages[n];
        uint32_t marked = 0;
        for (size_t k = valuesByPage[p.page]; k < valuesByPage[p.page + 1]; ++k) {
            const uint32_t i = byValuePage[k];
            if (depth[i] != kUnreached) continue;
            const uint64_t v = map.values[i];
            if (v < p.lo || v > p.hi) continue;
            depth[i] = level;
            ++marked;
        }
        unmarked[p.page] -= marked;
    }
}

std::vector<std::pair<uint64_t, uint64_t>> MapIndex::WindowsOfLevel(const LinkRule& rule, uint8_t level,
                                                                    uint64_t& cells) const {
    std::vector<std::pair<uint64_t, uint64_t>> windows;
    cells = 0;
    for (size_t i = 0; i < map.cells.size(); ++i) {
        if (depth[i] != level) continue;
        ++cells;
        const auto window = ValuesLeadingTo(map.cells[i], rule);
        // Windows of ascending cells start in ascending order: each joins the last when they
        // meet.
        if (!windows.empty() && (windows.back().second == kTop || window.first <= windows.back().second + 1))
            windows.back().second = std::max(windows.back().second, window.second);
        else
            windows.push_back(window);
    }
    return windows;
}

std::vector<uint64_t> MapIndex::Reach(const LinkRule& rule, size_t maxDepth) {
    maxDepth = std::min<size_t>(maxDepth, kUnreached - 1);
    std::vector<uint64_t> perDepth(maxDepth + 1, 0);
    std::fill(depth.begin(), depth.end(), kUnreached);
    GroupValues();
    std::vector<std::pair<uint64_t, uint64_t>> windows = {ValuesLeadingTo(map.info.target, rule)};
    for (size_t level = 1; level <= maxDepth && !windows.empty(); ++level) {
        // Each page goes to one core whole (its values are cells no other page has), so the
        // cores mark their cells without locking.
        const std::vector<PageWindow> pages = PagesOf(windows);
        const size_t parts = std::clamp<size_t>(pages.size() / 64, 1, CpuThreads());
        std::vector<size_t> cuts = {0};
        for (size_t part = 1; part < parts; ++part) {
            size_t cut = std::max(cuts.back(), pages.size() * part / parts);
            while (cut > 0 && cut < pages.size() && pages[cut].page == pages[cut - 1].page) ++cut;
            cuts.push_back(cut);
        }
        cuts.push_back(pages.size());
        std::atomic<size_t> next{0};
        RunOnCpuThreads(parts, [&] {
            for (size_t part; (part = next.fetch_add(1)) < parts;)
                MarkPages(pages.data() + cuts[part], cuts[part + 1] - cuts[part], static_cast<uint8_t>(level));
        });
        windows = WindowsOfLevel(rule, static_cast<uint8_t>(level), perDepth[level]);
    }
    valuesByPage = {};
    byValuePage = {};
    unmarked = {};
    return perDepth;
}
