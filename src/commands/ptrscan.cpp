#include "commands/ptrscan.h"

#include <string>
#include <vector>

#include "app/report_log.h"
#include "commands/memory_sweep.h"
#include "commands/pointer_pass.h"

namespace {

constexpr uint64_t kMaxLinkOffset = 0x10000;
constexpr size_t kHeapLineCap = 40;
constexpr int kLevel3ChainCap = 25;

struct GameModule {
    bool found = false;
    ModuleInfo info;
    bool Holds(uint64_t cell) const {
        return found && cell >= info.base && cell - info.base < info.size;
    }
};

std::string Hex(uint64_t value) { return "0x" + HexU64(value); }

std::vector<AddressWindow> WindowsBelowCells(const std::vector<PointerHit>& cells) {
    std::vector<AddressWindow> windows;
    windows.reserve(cells.size());
    for (const PointerHit& hit : cells) windows.push_back(WindowAround(hit.cell, kMaxLinkOffset, 8));
    SortUniqueWindows(windows);
    return windows;
}

}  // namespace

void PtrScan(IMemoryReader& reader, uint64_t target) {
    AppendReport("=== PTRSCAN target=" + Hex(target) + " ===");
    uint32_t curVal = 0;
    if (!reader.ReadValue(target, curVal)) {
        AppendReport("[ERROR] Khong doc duoc target - game da thoat/relog? Chay lai scan-hp.");
        return;
    }
    AppendReport("  Gia tri hien tai tai target = " + std::to_string(curVal));
    RegionInfo mbi;
    if (!reader.QueryRegion(target, mbi)) {
        AppendReport("[ERROR] VirtualQueryEx that bai");
        return;
    }
    const uint64_t allocBase = mbi.allocationBase;
    const uint64_t spanHi = AllocationSpanEnd(reader, allocBase, kMaxAllocationSpan);
    AppendReport("  Allocation: base=" + Hex(allocBase) + " span=" + Hex(spanHi - allocBase));
    GameModule mainMod;
    mainMod.found = FindGameModule(mainMod.info);

    // Level 1: every pointer into the allocation, then the offset limit.
    std::vector<PointerHit> level1;
    ScanPointerPass(reader, {{allocBase, spanHi}}, level1, "1");
    std::vector<PointerHit> heapPtrs;  // ascending cells, as the pass found them
    for (const PointerHit& hit : level1) {
        if (hit.value > target || target - hit.value > kMaxLinkOffset) continue;
        if (mainMod.Holds(hit.cell))
            AppendReport("  [CHAIN L1 - STATIC] [" + Hex(hit.cell) + "] + " + Hex(target - hit.value) + " -> HP");
        else
            heapPtrs.push_back(hit);
    }
    level1 = {};
    AppendReport("  Trung gian heap: " + std::to_string(heapPtrs.size()) + " con tro (dung cho Pass 2)");
    if (heapPtrs.empty()) {
        AppendReport("[PTRSCAN DONE]");
        return;
    }

    // Level 2. The intermediates a level-2 cell links to are one contiguous run of
    // heapPtrs, already in heapPtrs order.
    std::vector<PointerHit> level2;
    ScanPointerPass(reader, WindowsBelowCells(heapPtrs), level2, "2");
    uint64_t links = 0;
    std::vector<PointerHit> keys;  // level-2 cells with at least one link, ascending
    for (const PointerHit& hit2 : level2) {
        const HitRange linked = CellsReachedFrom(heapPtrs, hit2.value, kMaxLinkOffset);
        if (linked.empty()) continue;
        keys.push_back(hit2);
        const bool isStatic = mainMod.Holds(hit2.cell);
        if (!isStatic && links >= kHeapLineCap) {
            links += linked.size();  // nothing more of it is written
            continue;
        }
        for (size_t i = linked.first; i < linked.last; ++i) {
            ++links;
            const PointerHit& hit1 = heapPtrs[i];
            const uint64_t off2 = hit1.cell - hit2.value;
            const uint64_t off1 = target - hit1.value;
            if (isStatic)
                AppendReport("  [CHAIN L2 - STATIC] [[" + Hex(hit2.cell) + "]+" + Hex(off2) + "] + " + Hex(off1) + " -> HP");
            else if (links <= kHeapLineCap)
                AppendReport("  [heap L2] " + Hex(hit2.cell) + " +" + Hex(off2) + " -> " + Hex(hit1.cell) + " +" + Hex(off1) + " -> HP");
        }
    }
    if (links == 0)
        AppendReport("  Khong tim thay chain cap 2 - chuyen sang pass 3 (them 1 tang heap).");
    if (level2.empty()) {
        AppendReport("[PTRSCAN DONE]");
        return;
    }
    level2 = {};

    // Level 3: only cells inside the game module are reported, so only those are kept.
    std::vector<PointerHit> staticLevel3;
    ScanPointerPass(
        reader, WindowsBelowCells(keys),
        [&](const PointerHit* hits, size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (mainMod.Holds(hits[i].cell)) staticLevel3.push_back(hits[i]);
        },
        "3");
    int chains = 0;
    for (const PointerHit& hit3 : staticLevel3) {
        const HitRange reached = CellsReachedFrom(keys, hit3.value, kMaxLinkOffset);
        for (size_t k = reached.first; k < reached.last; ++k) {
            const PointerHit& hit2 = keys[k];
            const HitRange linked = CellsReachedFrom(heapPtrs, hit2.value, kMaxLinkOffset);
            for (size_t i = linked.first; i < linked.last; ++i) {
                const PointerHit& hit1 = heapPtrs[i];
                ++chains;
                AppendReport("  [CHAIN L3 - STATIC] [[[" + Hex(hit3.cell) + "]+" + Hex(hit2.cell - hit3.value) + "]+" +
                             Hex(hit1.cell - hit2.value) + "] + " + Hex(target - hit1.value) + " -> HP");
                if (chains == kLevel3ChainCap) {
                    AppendReport("  (du 25 chain - ngung liet ke)");
                    AppendReport("[PTRSCAN DONE]");
                    return;
                }
            }
        }
    }
    AppendReport("  Pass 3: " + std::to_string(chains) + " static chain tim duoc");
    AppendReport("[PTRSCAN DONE]");
}
