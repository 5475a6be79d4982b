#include "commands/ptrdeep.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/hex.h"
#include "scan/pointer_pass.h"
#include "support/chain_feed.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

struct ChainNode {
    uint64_t addr = 0;
    uint64_t value = 0;
    int32_t parent = -1;
    int32_t depth = 0;
};

// One depth of the search: the hits of its pass turned into nodes, hit by hit in cell
// order, as they arrive (a wide maxOff can make a pass find far more hits than the
// 50000 nodes a depth may take).
struct DepthSearch {
    uint64_t target;
    uint64_t maxOff;
    int32_t depth;
    std::vector<ChainNode>& nodes;
    std::unordered_set<uint64_t>& seen;
    const GameModules& modules;
    // (frontier address, position in the frontier), ascending: the nearest address at or
    // above a value, and among equal addresses the first frontier entry.
    std::vector<std::pair<uint64_t, size_t>> parents;
    const std::vector<size_t>& frontier;
    std::vector<size_t> newFrontier;
    std::vector<size_t> staticRoots;
    uint64_t matches = 0;

    void Take(const PointerHit& hit) {
        if (newFrontier.size() >= kPtrDeepCellsPerDepth) return;
        if (hit.cell == target || seen.count(hit.cell)) return;
        const auto parent = std::lower_bound(parents.begin(), parents.end(), std::make_pair(hit.value, size_t{0}));
        // The distance, not value + maxOff, which a wide maxOff would carry past 2^64.
        if (parent == parents.end() || parent->first - hit.value > maxOff) return;
        seen.insert(hit.cell);
        nodes.push_back({hit.cell, hit.value, static_cast<int32_t>(frontier[parent->second]), depth});
        newFrontier.push_back(nodes.size() - 1);
        if (modules.Holding(hit.cell)) staticRoots.push_back(nodes.size() - 1);
    }
};

// Prints and logs the chain from `root`, a static cell, and keeps it in the chain list.
void PrintChain(const std::vector<ChainNode>& nodes, size_t root, const GameModules& modules) {
    std::vector<std::pair<uint64_t, uint64_t>> edges;  // (node address, offset), root first
    for (size_t at = root; nodes[at].parent != -1; at = static_cast<size_t>(nodes[at].parent)) {
        const ChainNode& node = nodes[at];
        edges.emplace_back(node.addr, nodes[static_cast<size_t>(node.parent)].addr - node.value);
    }
    const uint64_t staticCell = nodes[root].addr;
    std::string chain = "  [CHAIN] S=" + HexText(staticCell) + " offsets=";
    for (const auto& edge : edges) chain.append("+").append(HexText(edge.second)).append(" ");
    chain += "-> HP (u32) | off_hien_tai: ";
    for (size_t k = 0; k < edges.size(); ++k)
        chain += "off" + std::to_string(k + 1) + "=" + HexText(edges[k].second) + " ";
    LogAndPrint(chain);
    const ModuleInfo* module = modules.Holding(staticCell);
    if (!module) return;
    AppendReport("  Static nam trong module base=" + HexText(module->base) + " size=" + HexText(module->size) +
                 " RVA=" + HexText(staticCell - module->base));
    ModuleChain found{module->name, staticCell - module->base, {}};
    for (const auto& edge : edges) found.offsets.push_back(edge.second);
    FeedChain(found);
}

}  // namespace

void PtrDeep(const GameTarget& game, uint64_t target, uint64_t maxOff, int32_t maxDepth) {
    IMemoryReader& reader = game.reader;
    AppendReport("=== PTRDEEP target=" + HexText(target) + " maxOff=" + HexText(maxOff) +
                 " maxDepth=" + std::to_string(maxDepth) + " ===");
    uint32_t curVal = 0;
    if (!reader.ReadValue(target, curVal)) {
        AppendReport("[ERROR] target khong con hop le (game relog?) - chay lai scan-hp truoc.");
        return;
    }
    AppendReport("  Gia tri hien tai = " + std::to_string(curVal));
    // Every module of the game counts, not only its executable.
    const GameModules& modules = game.modules;
    AppendReport("  So module: " + std::to_string(modules.Snapshot().size()));

    std::vector<ChainNode> nodes = {{target, 0, -1, 0}};
    std::vector<size_t> frontier = {0};
    std::unordered_set<uint64_t> seen = {target};
    for (int64_t d = 1; d <= maxDepth && !frontier.empty(); ++d) {
        const auto depth = static_cast<int32_t>(d);
        std::vector<AddressWindow> windows;
        windows.reserve(frontier.size());
        DepthSearch search{target, maxOff, depth, nodes, seen, modules, {}, frontier, {}, {}, 0};
        search.parents.reserve(frontier.size());
        for (size_t i = 0; i < frontier.size(); ++i) {
            const uint64_t a = nodes[frontier[i]].addr;
            windows.push_back(WindowAround(a, maxOff, 8));
            search.parents.emplace_back(a, i);
        }
        SortUniqueWindows(windows);
        std::sort(search.parents.begin(), search.parents.end());
        // Once the depth holds all the cells it may take, the pass only counts.
        std::atomic<bool> full{false};
        PassHandOver untilFull;
        untilFull.enough = &full;
        search.matches = ScanPointerPass(
            reader, windows,
            [&](const PointerHit* hits, size_t count) {
                for (size_t i = 0; i < count; ++i) search.Take(hits[i]);
                if (search.newFrontier.size() >= kPtrDeepCellsPerDepth) full.store(true, std::memory_order_relaxed);
            },
            std::to_string(depth), untilFull);
        AppendReport("  [depth " + std::to_string(depth) + "] matches=" + std::to_string(search.matches));
        for (size_t root : search.staticRoots)
            AppendReport("  [STATIC ROOT] " + HexText(nodes[root].addr) + " (depth " + std::to_string(depth) + ")");
        if (!search.staticRoots.empty()) {
            AppendReport("[PTRDEEP DONE] Tim thay " + std::to_string(search.staticRoots.size()) +
                         " static chain o depth " + std::to_string(depth));
            PrintChain(nodes, search.staticRoots.back(), modules);
            return;
        }
        frontier = std::move(search.newFrontier);
        AppendReport("  [depth " + std::to_string(depth) + "] frontier=" + std::to_string(frontier.size()));
    }
    AppendReport("[PTRDEEP DONE] Het " + std::to_string(maxDepth) +
                 " tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff.");
}

PtrDeepOptions ReadPtrDeepWords(const Arguments& args) {
    PtrDeepOptions options;
    options.target = ParseHex(args[2]);
    if (args.size() > 3) options.maxOffset = ParseHex(args[3]);
    if (args.size() > 4) options.maxDepth = ParseInt(args[4]);
    return options;
}
