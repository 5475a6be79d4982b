#include "commands/bridge.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/numbers.h"
#include "app/report_log.h"
#include "commands/offsets_writer.h"
#include "commands/pointer_pass.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kMaxLinkOffset = 0x400;
constexpr uint64_t kRootReach = 0x10000;
constexpr int kPasses = 4;

// Cells of the game executable whose values serve as known static roots.
constexpr uint64_t kStaticRVAs[] = {0x45CCA20, 0x45CCA28, 0x45CCA30, 0x45CFEF8,
                                    0x45D3280, 0x45D3288, 0x45D3290, 0x4715740};

struct StaticRoot {
    uint64_t addr = 0;
    uint64_t rva = 0;
    uint64_t value = 0;
    bool Reaches(uint64_t cell) const { return cell >= value && cell - value < kRootReach; }
};

std::string Hex(uint64_t value) { return "0x" + HexU64(value); }

// The first line of player_candidates.txt as an address, or 0.
uint64_t FirstCandidate() {
    std::FILE* f = platform::OpenFile(ExeFilePath("player_candidates.txt"), "r");
    if (!f) return 0;
    // Only the leading number of the line counts; the rest of a long line is not needed.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read ? ParseHex(line) : 0;
}

void mergeIntervals(std::vector<AddressWindow>& list) {
    if (list.empty()) return;
    SortUniqueWindows(list);  // duplicates would merge anyway
    std::vector<AddressWindow> merged = {list.front()};
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i].lo <= merged.back().hi) merged.back().hi = std::max(merged.back().hi, list[i].hi);
        else merged.push_back(list[i]);
    }
    list = std::move(merged);
}

// The hit lists of the passes so far (level 0 = B1) and, per level, for every hit the
// index of the first hit at or after it that starts a complete chain down to the target.
// A complete chain from a hit is then found level by level in the nested-loop order:
// the first linked hit of the level below that itself completes.
struct ChainLevels {
    std::vector<std::vector<PointerHit>> hits;
    std::vector<std::vector<size_t>> nextComplete;

    void Add(std::vector<PointerHit> level) {
        std::vector<size_t> next(level.size() + 1, level.size());
        for (size_t i = level.size(); i-- > 0;)
            next[i] = Completes(level[i].value) ? i : next[i + 1];
        hits.push_back(std::move(level));
        nextComplete.push_back(std::move(next));
    }

    // The first hit of the top level below one holding `value` that completes, or none.
    bool FirstBelow(size_t level, uint64_t value, size_t& index) const {
        const HitRange linked = CellsReachedFrom(hits[level], value, kMaxLinkOffset);
        index = nextComplete[level][linked.first];
        return index < linked.last;
    }

    // Every B1 hit completes; a higher hit completes when it links to one that does.
    bool Completes(uint64_t value) const {
        size_t ignored = 0;
        return hits.empty() || FirstBelow(hits.size() - 1, value, ignored);
    }

    // The offsets from the top-level hit `index` down to the target, top link first.
    std::vector<uint64_t> OffsetsFrom(size_t index, uint64_t target) const {
        std::vector<uint64_t> offsets;
        const PointerHit* hit = &hits.back()[index];
        for (size_t level = hits.size() - 1; level > 0; --level) {
            size_t below = 0;
            FirstBelow(level - 1, hit->value, below);
            const PointerHit& next = hits[level - 1][below];
            offsets.push_back(next.cell - hit->value);
            hit = &next;
        }
        offsets.push_back(target - hit->value);  // modulo 2^64 for a value just above
        return offsets;
    }
};

std::string Describe(uint64_t root, const std::vector<uint64_t>& offsets) {
    std::string text(offsets.size() + 1, '[');
    text += Hex(root);
    for (uint64_t offset : offsets) text += "]+" + Hex(offset);
    return text + "] -> HP";
}

// Tries the hits of the newest level in order, each directly and then through the roots;
// true when one closed a chain (checkChain has then run).
bool CloseChain(const ChainLevels& levels, const std::vector<StaticRoot>& roots,
                const ChainBinding& bound, const ModuleInfo& mainMod) {
    const std::vector<PointerHit>& top = levels.hits.back();
    const std::vector<size_t>& complete = levels.nextComplete.back();
    for (size_t i = complete[0]; i < top.size(); i = complete[i + 1]) {
        const uint64_t cell = top[i].cell;
        if (cell >= mainMod.base && cell - mainMod.base < mainMod.size) {
            const std::vector<uint64_t> offsets = levels.OffsetsFrom(i, bound.target);
            const std::string description =
                levels.hits.size() == 1
                    ? "[[" + Hex(cell) + " (RVA " + Hex(cell - mainMod.base) + ")] + " + Hex(offsets[0]) + "] -> HP"
                    : Describe(cell, offsets);
            checkChain(bound, cell, description, offsets);
            return true;
        }
        for (const StaticRoot& root : roots) {
            if (!root.Reaches(cell)) continue;
            std::vector<uint64_t> offsets = levels.OffsetsFrom(i, bound.target);
            offsets.insert(offsets.begin(), cell - root.value);
            checkChain(bound, root.addr, Describe(root.addr, offsets), offsets);
            return true;
        }
    }
    return false;
}

}  // namespace

void BridgeSearch(IMemoryReader& reader, uint64_t target) {
    if (target == 0) target = FirstCandidate();
    AppendReport("=== BRIDGE SEARCH target=" + Hex(target) + " ===");
    PrintLine("[Bridge] Bat dau do chuoi con tro tinh toi target: " + Hex(target));
    if (target == 0) {
        AppendReport("[ERROR] target = 0 va khong co player_candidates.txt");
        PrintErrorLine("[Bridge] Khong co target hop le.");
        return;
    }
    uint32_t hp = 0, maxHP = 0;
    if (!reader.ReadValue(target, hp) || !reader.ReadValue(target + 4, maxHP)) {
        AppendReport("[ERROR] Khong doc duoc target (game da doi session?).");
        PrintErrorLine("[Bridge] Khong doc duoc target - game da doi session?");
        return;
    }
    LogAndPrint("  Target xac nhan: HP=" + std::to_string(hp) + " / " + std::to_string(maxHP));
    ModuleInfo mainMod;
    if (!FindGameModule(mainMod)) {
        AppendReport("[ERROR] Khong tim thay module PathOfExile.exe");
        return;
    }
    AppendReport("  PathOfExile.exe: base=" + Hex(mainMod.base) + " size=" + Hex(mainMod.size));

    std::vector<StaticRoot> roots;
    for (uint64_t rva : kStaticRVAs) {
        uint64_t hPtr = 0;
        if (!reader.ReadValue(mainMod.base + rva, hPtr) || hPtr <= 0x10000) continue;
        roots.push_back({mainMod.base + rva, rva, hPtr});
        AppendReport("  [Root] RVA " + Hex(rva) + " -> *(" + Hex(mainMod.base + rva) + ") = " + Hex(hPtr));
    }
    AppendReport("  So static root doc duoc: " + std::to_string(roots.size()));

    const ChainBinding bound{target, mainMod.base};
    ChainLevels levels;
    for (int pass = 1; pass <= kPasses; ++pass) {
        std::vector<AddressWindow> windows;
        if (levels.hits.empty()) {
            windows.push_back(WindowAround(target, kMaxLinkOffset, 8));
        } else {
            for (const PointerHit& hit : levels.hits.back())
                windows.push_back(WindowAround(hit.cell, kMaxLinkOffset, 8));
            mergeIntervals(windows);
        }
        std::vector<PointerHit> found;
        const std::string label = std::string("B").append(std::to_string(pass));
        ScanPointerPass(reader, windows, found, label);
        levels.Add(std::move(found));
        if (CloseChain(levels, roots, bound, mainMod)) return;
    }
    AppendReport("[BRIDGE DONE] Khong tim thay bridge trong 4 pass.");
    PrintLine("[Bridge] Khong tim thay bridge trong 4 pass.");
}
