#include "commands/bridge.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/hex.h"
#include "scan/pointer_pass.h"
#include "support/candidate_file.h"
#include "support/chain_feed.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/replacing_file.h"
#include "support/report_log.h"

namespace {

constexpr uint64_t kRootReach = 0x10000;

// Cells of the game executable whose values serve as known static roots.
constexpr uint64_t kStaticRVAs[] = {0x45CCA20, 0x45CCA28, 0x45CCA30, 0x45CFEF8,
                                    0x45D3280, 0x45D3288, 0x45D3290, 0x4715740};

struct StaticRoot {
    uint64_t addr = 0;
    uint64_t rva = 0;
    uint64_t value = 0;
    bool Reaches(uint64_t cell) const { return cell >= value && cell - value < kRootReach; }
};

// Per pass so far (level 0 = B1), the hits that start a complete chain down to the
// target, ascending: a B1 hit always does, a later one when it links to one of the level
// below that does. The others can be on no chain and are not kept.
struct ChainLevels {
    std::vector<std::vector<PointerHit>> hits;
    // The values that link to a hit of the last level: [cell - 0x400, cell] of each (all
    // cells are at least 0x10000, so the windows have the same length).
    std::unique_ptr<WindowTable> linksToLast;

    void Add(std::vector<PointerHit> level) {
        std::vector<AddressWindow> windows;
        windows.reserve(level.size());
        for (const PointerHit& hit : level) windows.push_back(WindowAround(hit.cell, kBridgeMaxLinkOffset, 1));
        hits.push_back(std::move(level));
        linksToLast = std::make_unique<WindowTable>(MakeWindowSet(windows));
    }

    // The first kept hit of `level` that a pointer holding `value` links to, or none.
    const PointerHit* FirstBelow(size_t level, uint64_t value) const {
        const HitRange linked = CellsReachedFrom(hits[level], value, kBridgeMaxLinkOffset);
        return linked.empty() ? nullptr : &hits[level][linked.first];
    }

    // Whether a hit of the next pass holding `value` completes.
    bool Completes(uint64_t value) const { return hits.empty() || linksToLast->Contains(value); }

    // The offsets from `top`, a completing hit of the next pass, down to the target, top
    // link first.
    std::vector<uint64_t> OffsetsFrom(const PointerHit& top, uint64_t target) const {
        std::vector<uint64_t> offsets;
        const PointerHit* hit = &top;
        for (size_t level = hits.size(); level > 0; --level) {
            const PointerHit* next = FirstBelow(level - 1, hit->value);
            offsets.push_back(next->cell - hit->value);
            hit = next;
        }
        offsets.push_back(target - hit->value);  // modulo 2^64 for a value just above
        return offsets;
    }
};

std::string ChainDescription(uint64_t root, const std::vector<uint64_t>& offsets) {
    std::string text(offsets.size() + 1, '[');
    text += HexText(root);
    for (uint64_t offset : offsets) text += "]+" + HexText(offset);
    return text + "] -> HP";
}

// The first completing hit of a pass, in cell order, that lies in the executable or that
// a root reaches closes the chain; `root` is that root, or none for a direct start.
struct Closing {
    bool found = false;
    PointerHit top;
    const StaticRoot* root = nullptr;

    void Consider(const PointerHit& hit, const std::vector<StaticRoot>& roots, const ModuleInfo& mainMod) {
        if (found) return;
        if (mainMod.Contains(hit.cell)) {
            found = true;
            top = hit;
            return;
        }
        for (const StaticRoot& r : roots) {
            if (!r.Reaches(hit.cell)) continue;
            found = true;
            top = hit;
            root = &r;
            return;
        }
    }
};

// Writes the chain `closing` found on top of `levels` (checkChain reports it and stores it
// in offsets.toml) and keeps it in the chain list.
void CloseChain(const ChainLevels& levels, const Closing& closing, const ChainBinding& bound,
                const ModuleInfo& mainMod) {
    const uint64_t cell = closing.top.cell;
    std::vector<uint64_t> offsets = levels.OffsetsFrom(closing.top, bound.target);
    uint64_t staticCell = cell;
    if (!closing.root) {
        const std::string description = levels.hits.empty()
                                            ? "[[" + HexText(cell) + " (RVA " + HexText(cell - mainMod.base) + ")] + " +
                                                  HexText(offsets[0]) + "] -> HP"
                                            : ChainDescription(cell, offsets);
        checkChain(bound, cell, description, offsets);
    } else {
        offsets.insert(offsets.begin(), cell - closing.root->value);
        staticCell = closing.root->addr;
        checkChain(bound, staticCell, ChainDescription(staticCell, offsets), offsets);
    }
    FeedChain({mainMod.name, staticCell - mainMod.base, offsets});
}

// The static roots whose cell holds something above 0x10000, each logged.
std::vector<StaticRoot> ReadStaticRoots(IMemoryReader& reader, const ModuleInfo& mainMod) {
    std::vector<StaticRoot> roots;
    for (uint64_t rva : kStaticRVAs) {
        uint64_t hPtr = 0;
        if (!reader.ReadValue(mainMod.base + rva, hPtr) || hPtr <= 0x10000) continue;
        roots.push_back({mainMod.base + rva, rva, hPtr});
        AppendReport("  [Root] RVA " + HexText(rva) + " -> *(" + HexText(mainMod.base + rva) + ") = " + HexText(hPtr));
    }
    AppendReport("  So static root doc duoc: " + std::to_string(roots.size()));
    return roots;
}

// The target's life pair read and shown; false (said) when there is no target to search for.
bool ConfirmTarget(IMemoryReader& reader, uint64_t target) {
    if (target == 0) {
        AppendReport("[ERROR] target = 0 va khong co player_candidates.txt");
        PrintErrorLine("[Bridge] Khong co target hop le.");
        return false;
    }
    uint32_t hp = 0, maxHP = 0;
    if (!reader.ReadValue(target, hp) || !reader.ReadValue(target + 4, maxHP)) {
        AppendReport("[ERROR] Khong doc duoc target (game da doi session?).");
        PrintErrorLine("[Bridge] Khong doc duoc target - game da doi session?");
        return false;
    }
    LogAndPrint("  Target xac nhan: HP=" + std::to_string(hp) + " / " + std::to_string(maxHP));
    return true;
}

}  // namespace

void BridgeSearch(const GameTarget& game, uint64_t target) {
    IMemoryReader& reader = game.reader;
    if (target == 0) target = FirstCandidateAddress(ExeFilePath("player_candidates.txt"));
    AppendReport("=== BRIDGE SEARCH target=" + HexText(target) + " ===");
    PrintLine("[Bridge] Bat dau do chuoi con tro tinh toi target: " + HexText(target));
    if (!ConfirmTarget(reader, target)) return;
    ModuleInfo mainMod;
    if (!game.modules.Find(kGameExecutable, mainMod)) {
        AppendReport(std::string("[ERROR] Khong tim thay module ") + kGameExecutable);
        return;
    }
    AppendReport(std::string("  ") + kGameExecutable + ": base=" + HexText(mainMod.base) +
                 " size=" + HexText(mainMod.size));

    const std::vector<StaticRoot> roots = ReadStaticRoots(reader, mainMod);
    const ChainBinding bound{target, mainMod.base};
    ChainLevels levels;
    MergedWindows windows(kBridgeMaxLinkOffset);
    windows.Add(target);
    for (int pass = 1; pass <= kBridgePasses; ++pass) {
        // The hits are looked at as the pass hands them over: the windows of the next pass
        // come from all of them, only the completing ones are kept, none of the last pass.
        MergedWindows next(kBridgeMaxLinkOffset);
        std::vector<PointerHit> completing;
        Closing closing;
        const bool last = pass == kBridgePasses;
        const std::string label = std::string("B").append(std::to_string(pass));
        ScanPointerPass(
            reader, windows.Windows(),
            [&](const PointerHit* hits, size_t count) {
                for (size_t i = 0; i < count; ++i) {
                    const PointerHit& hit = hits[i];
                    if (!last) next.Add(hit.cell);
                    if (!levels.Completes(hit.value)) continue;
                    if (!last) completing.push_back(hit);
                    closing.Consider(hit, roots, mainMod);
                }
            },
            label);
        if (closing.found) return CloseChain(levels, closing, bound, mainMod);
        levels.Add(std::move(completing));
        windows = std::move(next);
    }
    const std::string passes = std::to_string(kBridgePasses) + " pass.";
    AppendReport("[BRIDGE DONE] Khong tim thay bridge trong " + passes);
    PrintLine("[Bridge] Khong tim thay bridge trong " + passes);
}

void checkChain(const ChainBinding& bound, uint64_t staticCell, const std::string& description,
                const std::vector<uint64_t>& offsets) {
    LogAndPrint("  [STATIC CHAIN FOUND] " + description);
    std::string toml = "# Auto-generated by Kelvane Ostrake Bridge\n[player_stats]\n";
    toml += "player_addr = 0x" + HexLower(bound.target) + "\n";
    toml += "static_rva = 0x" + HexLower(staticCell - bound.mainBase) + "\n";
    toml += "num_offsets = " + std::to_string(offsets.size()) + "\n";
    for (size_t i = 0; i < offsets.size(); ++i)
        toml += "offset_" + std::to_string(i + 1) + " = 0x" + HexLower(offsets[i]) + "\n";
    uint32_t error = 0;
    if (!WriteWholeFile(ExeFilePath("offsets.toml"), toml, WriteAs::Text, error)) return;
    LogAndPrint("  Da ghi chuoi offset vao: " + ExeFilePathUtf8("offsets.toml"));
}

BridgeOptions ReadBridgeWords(const Arguments& args) { return {args.size() > 2 ? ParseHex(args[2]) : 0}; }
