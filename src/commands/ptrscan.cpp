#include "commands/ptrscan.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_load.h"
#include "core/hex.h"
#include "core/regions.h"
#include "core/user_pointer.h"
#include "scan/allocation_span.h"
#include "scan/memory_sweep.h"
#include "scan/pointer_pass.h"
#include "support/chain_feed.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

constexpr size_t kHeapLineCap = 40;
// ModuleValues sorts its list first when it holds this many values.
constexpr size_t kMinCompaction = size_t{1} << 16;

struct GameModule {
    bool found = false;
    ModuleInfo info;
    bool Holds(uint64_t cell) const { return found && info.Contains(cell); }
};

// The pointer-like values (IsValidUserPointer) the module's cells hold, sorted: the only
// values a static level-3 cell can lead on with. The module's regions are taken as a
// memory-wide sweep takes them (readable, at most kMaxScanRegion), but walked from the
// module's base: the sweep's own walk (ForEachSweepRegion) starts at kSweepStart, and on
// Linux a mapping that holds the base may start below it.
std::vector<uint64_t> ModuleValues(IMemoryReader& reader, const GameModule& module) {
    std::vector<uint64_t> values;
    if (!module.found) return values;
    // Sorted and rid of repeats whenever the list has doubled since: millions of cells that
    // hold a few values between them take no more room than those values.
    size_t compactAt = kMinCompaction;
    const auto sortUnique = [&] {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        compactAt = std::max(kMinCompaction, 2 * values.size());
    };
    std::vector<uint8_t> buffer;
    const uint64_t end = module.info.base + module.info.size;
    ForEachSweepRegionIn(reader, module.info.base, end, [&](const RegionInfo& region) {
        ReadRegionInChunks(reader, region.baseAddress, region.regionSize, 8, buffer,
                           [&](uint64_t address, const uint8_t* data, size_t length) {
                               for (size_t k = 0; k + 8 <= length && address + k < end; k += 8) {
                                   const auto v = LoadAt<uint64_t>(data, k);
                                   // Cells side by side often hold one value: a repeat is not kept.
                                   if (IsValidUserPointer(v) && (values.empty() || values.back() != v))
                                       values.push_back(v);
                               }
                               if (values.size() >= compactAt) sortUnique();
                           });
        return true;
    });
    sortUnique();
    return values;
}

// The level-2 cells with a link (the keys of level 3), in ascending order. Level 3 reads
// only the keys within reach of a static cell's value, so past `budget` keys only those
// within reach of a value the module held before pass 2 are kept: memory stays bounded
// however many cells link, and the chains are the same unless the module's cells change
// during the scan.
class Level2Keys {
public:
    Level2Keys(size_t keyBudget, const std::vector<uint64_t>& moduleValues)
        : budget(keyBudget), reach(ReachWindows(moduleValues)) {
        keys.reserve(budget);  // untouched room costs no memory; growth would copy the list
    }

    // The next level-2 cells with a link, in cell order.
    void Add(const PointerHit* linked, size_t count) {
        if (!filtering && keys.size() + count <= budget) {
            keys.insert(keys.end(), linked, linked + count);
            return;
        }
        if (!filtering) {
            filtering = true;
            std::erase_if(keys, [&](const PointerHit& k) { return !Reachable(k.cell); });
        }
        for (size_t i = 0; i < count; ++i)
            if (Reachable(linked[i].cell)) keys.push_back(linked[i]);
    }
    std::vector<PointerHit> TakeKeys() { return std::move(keys); }

private:
    // The cells some module value v reaches: v <= cell <= v + 0x10000, in ascending order
    // (the values are sorted and the windows have one length, so their ends ascend too).
    static std::vector<AddressWindow> ReachWindows(const std::vector<uint64_t>& values) {
        std::vector<AddressWindow> windows;
        windows.reserve(values.size());
        for (uint64_t v : values) windows.push_back(WindowAround(v, 0, kPtrScanMaxLinkOffset + 1));
        return windows;
    }
    // Whether a cell lies in a reach window; cells come in ascending order, so one walk
    // over the windows serves them all.
    bool Reachable(uint64_t cell) {
        while (next < reach.size() && reach[next].hi <= cell) ++next;
        return next < reach.size() && reach[next].lo <= cell;
    }

    size_t budget;
    std::vector<AddressWindow> reach;
    size_t next = 0;  // the first reach window that ends above the last cell tested
    std::vector<PointerHit> keys;
    bool filtering = false;
};

// Every static chain found, module-relative, into the chain list as it is found.
class FoundChains {
public:
    FoundChains(ChainFeed& chainFeed, const GameModule& module) : feed(chainFeed), base(module.info.base) {
        chain.module = module.info.name;
    }
    // The chain from `cell`, a cell of the module, with `offsets` as the chain lines read them.
    void Add(uint64_t cell, std::initializer_list<uint64_t> offsets) {
        chain.rva = cell - base;
        chain.offsets.assign(offsets);
        feed.Add(chain);
    }

private:
    ChainFeed& feed;
    uint64_t base;
    ModuleChain chain;
};

// What every level looks at.
struct ChainSearch {
    IMemoryReader& reader;
    uint64_t target = 0;
    GameModule mainMod;
    FoundChains& found;
};

// What level 1 hands to level 2: the intermediates, the heap cells that point at most
// 0x10000 below the target, in cell order.
struct Level1Result {
    std::vector<PointerHit> heapPtrs;
};

// What level 2 hands to level 3.
struct Level2Result {
    bool anyHit = false;                                 // the pass met any cell in its windows
    std::vector<PointerHit> keys;                        // the level-2 cells with a link that level 3 may reach
    MergedWindows level3Windows{kPtrScanMaxLinkOffset};  // around every level-2 cell with a link
};

// A level-2 cell whose lines are written once the pass has ended.
struct Level2Line {
    PointerHit hit2;
    HitRange linked;
    bool isStatic = false;
    uint64_t linksBefore = 0;
};

// Level 1: every pointer into the allocation, then the offset limit; only those within it
// are kept, in cell order. The static ones are written, the heap ones handed on.
Level1Result ScanLevel1(const ChainSearch& search, const AllocationSpan& allocation) {
    const uint64_t target = search.target;
    std::vector<PointerHit> staticLevel1;
    Level1Result level1;
    // Only the hits within the offset limit are handed over.
    PassHandOver withinLimit;
    withinLimit.values = WindowAround(target, kPtrScanMaxLinkOffset, 1);
    ScanPointerPass(
        search.reader, {{allocation.base, allocation.end}},
        [&](const PointerHit* hits, size_t count) {
            for (size_t i = 0; i < count; ++i)
                (search.mainMod.Holds(hits[i].cell) ? staticLevel1 : level1.heapPtrs).push_back(hits[i]);
        },
        "1", withinLimit);
    for (const PointerHit& hit : staticLevel1) {
        AppendReport("  [CHAIN L1 - STATIC] [" + HexText(hit.cell) + "] + " + HexText(target - hit.value) + " -> HP");
        search.found.Add(hit.cell, {target - hit.value});
    }
    AppendReport("  Trung gian heap: " + std::to_string(level1.heapPtrs.size()) + " con tro (dung cho Pass 2)");
    return level1;
}

// Every static level-2 chain (into the chain list too), and the first kHeapLineCap heap ones.
void WriteLevel2Lines(const std::vector<Level2Line>& lines, const std::vector<PointerHit>& heapPtrs,
                      const ChainSearch& search) {
    const uint64_t target = search.target;
    for (const Level2Line& line : lines) {
        uint64_t written = line.linksBefore;
        for (size_t i = line.linked.first; i < line.linked.last; ++i) {
            ++written;
            const PointerHit& hit1 = heapPtrs[i];
            const uint64_t off2 = hit1.cell - line.hit2.value;
            const uint64_t off1 = target - hit1.value;
            if (line.isStatic) {
                AppendReport("  [CHAIN L2 - STATIC] [[" + HexText(line.hit2.cell) + "]+" + HexText(off2) + "] + " +
                             HexText(off1) + " -> HP");
                search.found.Add(line.hit2.cell, {off2, off1});
            } else if (written <= kHeapLineCap)
                AppendReport("  [heap L2] " + HexText(line.hit2.cell) + " +" + HexText(off2) + " -> " +
                             HexText(hit1.cell) + " +" + HexText(off1) + " -> HP");
        }
    }
}

// Level 2. The intermediates a level-2 cell links to are one contiguous run of heapPtrs,
// already in heapPtrs order; a value links to some of them exactly when it lies in
// [cell - 0x10000, cell] of one (cells are at least 0x10000, so these windows all have the
// same length).
Level2Result ScanLevel2(const ChainSearch& search, const std::vector<PointerHit>& heapPtrs, size_t keyBudget) {
    std::vector<AddressWindow> linkWindows, level2Windows;
    for (const PointerHit& hit : heapPtrs) {
        linkWindows.push_back(WindowAround(hit.cell, kPtrScanMaxLinkOffset, 1));
        level2Windows.push_back(WindowAround(hit.cell, kPtrScanMaxLinkOffset, 8));
    }
    SortUniqueWindows(level2Windows);
    const WindowTable linksAny(MakeWindowSet(linkWindows));
    linkWindows = {};
    Level2Keys keys(keyBudget, ModuleValues(search.reader, search.mainMod));
    Level2Result level2;
    std::vector<Level2Line> lines;
    uint64_t links = 0;  // exact while below kHeapLineCap, which is all that is asked of it
    bool anyLink = false;
    // Only the cells with a link are handed over. Cells are multiples of 8, so a value that
    // is one lies in [cell - 0x10000, cell + 8) exactly when it lies in [cell - 0x10000,
    // cell]: only the others need the test of the links.
    PassHandOver linkedOnly;
    linkedOnly.unalignedValues = &linksAny;
    level2.anyHit = 0 != ScanPointerPass(
                             search.reader, level2Windows,
                             [&](const PointerHit* linked, size_t count) {
                                 anyLink = true;
                                 keys.Add(linked, count);
                                 for (const PointerHit& hit2 : std::span(linked, count)) {
                                     level2.level3Windows.Add(hit2.cell);
                                     const bool isStatic = search.mainMod.Holds(hit2.cell);
                                     if (!isStatic && links >= kHeapLineCap) continue;  // nothing more of it is written
                                     const HitRange reached =
                                         CellsReachedFrom(heapPtrs, hit2.value, kPtrScanMaxLinkOffset);
                                     lines.push_back({hit2, reached, isStatic, links});
                                     links += reached.size();
                                 }
                             },
                             "2", linkedOnly);
    level2Windows = {};
    WriteLevel2Lines(lines, heapPtrs, search);
    if (!anyLink) AppendReport("  Khong tim thay chain cap 2 - chuyen sang pass 3 (them 1 tang heap).");
    level2.keys = keys.TakeKeys();
    return level2;
}

// CellsReachedFrom over one list, the answer for the last value kept: cells side by side
// often hold the same value, and millions of chains may run through one cell.
class ReachedCells {
public:
    explicit ReachedCells(const std::vector<PointerHit>& list) : cells(list) {}
    HitRange From(uint64_t value) {
        if (!known || value != lastValue) {
            last = CellsReachedFrom(cells, value, kPtrScanMaxLinkOffset);
            lastValue = value;
            known = true;
        }
        return last;
    }

private:
    const std::vector<PointerHit>& cells;
    bool known = false;
    uint64_t lastValue = 0;
    HitRange last;
};

// Calls onChain(off3, off2, off1) for every chain through `hit3`, a level-3 cell: through
// each level-2 key its value reaches, in key order, then each intermediate that key's value
// reaches, in their order.
template <typename OnChain>
void ForEachChainThrough(const PointerHit& hit3, ReachedCells& keysReached, ReachedCells& linkedReached,
                         const std::vector<PointerHit>& heapPtrs, const Level2Result& level2, uint64_t target,
                         OnChain&& onChain) {
    const HitRange reached = keysReached.From(hit3.value);
    for (size_t k = reached.first; k < reached.last; ++k) {
        const PointerHit& hit2 = level2.keys[k];
        const HitRange linked = linkedReached.From(hit2.value);
        for (size_t i = linked.first; i < linked.last; ++i) {
            const PointerHit& hit1 = heapPtrs[i];
            onChain(hit2.cell - hit3.value, hit1.cell - hit2.value, target - hit1.value);
        }
    }
}

// Level 3: only cells inside the game module are reported. Every chain through them goes
// to the chain list as the pass finds it (there may be millions); the first
// kPtrScanListedChains are written once the pass has ended.
void ScanLevel3(const ChainSearch& search, const std::vector<PointerHit>& heapPtrs, const Level2Result& level2) {
    std::vector<std::string> listed;
    ReachedCells keysReached(level2.keys), linkedReached(heapPtrs);
    // Only the cells of the module are handed over.
    PassHandOver inModule;
    if (search.mainMod.found)
        inModule.cells = WindowAround(search.mainMod.info.base, 0, search.mainMod.info.size);
    else
        inModule.cells = {};
    ScanPointerPass(
        search.reader, level2.level3Windows.Windows(),
        [&](const PointerHit* hits, size_t count) {
            for (size_t n = 0; n < count; ++n) {
                const PointerHit& hit3 = hits[n];
                ForEachChainThrough(hit3, keysReached, linkedReached, heapPtrs, level2, search.target,
                                    [&](uint64_t off3, uint64_t off2, uint64_t off1) {
                                        search.found.Add(hit3.cell, {off3, off2, off1});
                                        if (listed.size() < kPtrScanListedChains)
                                            listed.push_back("  [CHAIN L3 - STATIC] [[[" + HexText(hit3.cell) + "]+" +
                                                             HexText(off3) + "]+" + HexText(off2) + "] + " +
                                                             HexText(off1) + " -> HP");
                                    });
            }
        },
        "3", inModule);
    for (const std::string& line : listed) AppendReport(line);
    if (listed.size() == kPtrScanListedChains)
        AppendReport("  (du " + std::to_string(kPtrScanListedChains) + " chain - ngung liet ke)");
    else
        AppendReport("  Pass 3: " + std::to_string(listed.size()) + " static chain tim duoc");
}

}  // namespace

void PtrScan(const GameTarget& game, uint64_t target, size_t keyBudget) {
    IMemoryReader& reader = game.reader;
    AppendReport("=== PTRSCAN target=" + HexText(target) + " ===");
    uint32_t curVal = 0;
    if (!reader.ReadValue(target, curVal)) {
        AppendReport("[ERROR] Khong doc duoc target - game da thoat/relog? Chay lai scan-hp.");
        return;
    }
    AppendReport("  Gia tri hien tai tai target = " + std::to_string(curVal));
    AllocationSpan allocation;
    if (!FindAllocationSpan(reader, target, allocation)) return;
    GameModule mainMod;
    mainMod.found = game.modules.Find(kGameExecutable, mainMod.info);
    ChainFeed feed;
    FoundChains found(feed, mainMod);
    const ChainSearch search{reader, target, mainMod, found};

    const Level1Result level1 = ScanLevel1(search, allocation);
    if (!level1.heapPtrs.empty()) {
        const Level2Result level2 = ScanLevel2(search, level1.heapPtrs, keyBudget);
        if (level2.anyHit) ScanLevel3(search, level1.heapPtrs, level2);
    }
    AppendReport("[PTRSCAN DONE]");
    feed.Finish();
}

PtrScanOptions ReadPtrScanWords(const Arguments& args) { return {ParseHex(args[2])}; }
