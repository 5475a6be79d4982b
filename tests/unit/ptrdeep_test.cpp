/*
 * Tests the breadth-first pointer-chain search. The tests plant 8-byte pointers in a fake game's
 * memory, and PtrDeep walks back from the target one depth at a time. Each test compares the
 * report lines, the console echo, the scan pass labels and the chain list file with expected
 * values. Run captures the console into console_ and returns the command's report lines, so a test
 * calls Run once per memory state. The random test rebuilds the setup for each seed and compares
 * the command with ReferencePtrDeep, which keeps a plain frontier vector and finds each parent by
 * a linear walk.
 */
#include "commands/ptrdeep.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "core/hex.h"
#include "pointer_test_support.h"

namespace {

// Base of the game module that SetUp registers with size 0x100000, as the module line prints; a
// matched cell in that range is a static root.
constexpr uint64_t kModule = 0x140000000;
// Lies in the 0x20000000 region, which belongs to no module, and holds the u32 value 55 that every
// header line reports.
constexpr uint64_t kTarget = 0x20001000;

class PtrDeepTest : public PointerGameTest {
protected:
    // A second module with its own image region gives a second static range, so roots in two
    // modules can be told apart; the target region and the three heaps are added with default
    // region flags.
    void SetUp() override {
        PointerGameTest::SetUp();
        AddGameModule(kModule, 0x100000, 0x10000);
        game->AddModule("ntdll.dll", 0x7FF000000000, 0x10000);
        game->AddRegion(0x7FF000000000, 0x10000, kPageExecuteRead, kMemImage);
        game->AddRegion(0x20000000, 0x10000);
        for (uint64_t heap : {0x30000000ull, 0x31000000ull, 0x32000000ull}) game->AddRegion(heap, 0x10000);
        game->Write<uint32_t>(kTarget, 55);
    }

    // The defaults match the first test's header: maxOff 0x2000, six depths, kTarget. The capture
    // lives only for this call, so console_ keeps just what PtrDeep printed, while the returned
    // lines are those CommandLines() collects.
    Lines Run(uint64_t maxOff = 0x2000, int32_t maxDepth = 6, uint64_t target = kTarget) {
        ConsoleCapture console;
        PtrDeep(Target(), target, maxOff, maxDepth);
        console_ = console.OutLines();
        return CommandLines();
    }
    Lines console_;

    // The three lines every run with a readable target begins with. modules defaults to 2 for the
    // two modules added in SetUp. maxOff arrives already formatted, so callers pass exactly the
    // text the header prints.
    static Lines Head(const std::string& maxOff, const std::string& maxDepth, int modules = 2) {
        return {"=== PTRDEEP target=0x20001000 maxOff=" + maxOff + " maxDepth=" + maxDepth + " ===",
                "  Gia tri hien tai = 55", "  So module: " + std::to_string(modules)};
    }
    // Takes head by value and appends tail to it, so a test spells out only the lines after the
    // header.
    static Lines Join(Lines head, const Lines& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
};

// Three links back from the target. 0x30000000 holds target-0x10, 0x31000000 holds
// 0x30000000-0x20, and module+0x100 holds 0x31000000-0x30. The root therefore appears at depth 3,
// and the offsets print root first as +0x30 +0x20 +0x10.
TEST_F(PtrDeepTest, PrintsTheChainFromTheFirstDepthWithAStaticRoot) {
    Pointer(0x30000000, kTarget - 0x10);
    Pointer(0x31000000, 0x30000000 - 0x20);
    Pointer(kModule + 0x100, 0x31000000 - 0x30);
    const std::string chain =
        "  [CHAIN] S=0x140000100 offsets=+0x30 +0x20 +0x10 -> HP (u32) | off_hien_tai: off1=0x30 off2=0x20 off3=0x10 ";
    EXPECT_EQ(Run(), Join(Head("0x2000", "6"), {
                                                   "  [depth 1] matches=1",
                                                   "  [depth 1] frontier=1",
                                                   "  [depth 2] matches=1",
                                                   "  [depth 2] frontier=1",
                                                   "  [depth 3] matches=1",
                                                   "  [STATIC ROOT] 0x140000100 (depth 3)",
                                                   "[PTRDEEP DONE] Tim thay 1 static chain o depth 3",
                                                   chain,
                                                   "  Static nam trong module base=0x140000000 size=0x100000 RVA=0x100",
                                               }));
    // Only the chain line reaches the console; the depth, root and done lines go to the report
    // alone.
    EXPECT_EQ(console_, Lines{chain});
    // One scan pass runs per depth searched, labelled by its depth number.
    EXPECT_EQ(PassLabels(), (Lines{"1", "2", "3"}));
    // The chain list names the root by module and RVA, and ChainFileEnds must find that chain
    // ending at the target.
    EXPECT_EQ(ChainFileLines(), Lines{"PathOfExile.exe+0x100 +0x30 +0x20 +0x10"});
    EXPECT_EQ(ChainFileEnds(), std::vector<uint64_t>{kTarget});
}

TEST_F(PtrDeepTest, LinkRules) {
    // The final line for a search without a root names the requested depth, not the depth where
    // the frontier ran dry. In the second case the frontier empties at depth 1, yet the line says
    // 6.
    const std::string notFound6 =
        "[PTRDEEP DONE] Het 6 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff.";
    // In the nearest-frontier case, the depth-2 value 0x2FFFF800 is 0x800 below 0x30000000 and
    // 0x1800 below 0x30001000. Both are within maxOff, but the lowest frontier address at or above
    // the value is the parent, giving +0x800.
    const struct {
        const char* name;
        std::vector<PointerHit> pointers;
        // With maxOff 0, only a value equal to the target is in reach, so the cell holding
        // target-8 is not even matched.
        uint64_t maxOff;
        int32_t maxDepth;
        // In the already-a-node case, 0x20000000 holds a value 0x800 below the target and joins at
        // depth 1. At depth 2 it matches again near 0x20000800, but it is skipped as seen, so the
        // frontier empties. With two roots at one depth, only the later one's chain is written.
        Lines tail;
        Lines chains;  // what the chain list gets
    } cases[] = {
        {"offset 0 only with maxOff 0",
         {{0x30000000, kTarget - 8}, {kModule, kTarget}},
         0,
         6,
         {"  [depth 1] matches=1", "  [STATIC ROOT] 0x140000000 (depth 1)",
          "[PTRDEEP DONE] Tim thay 1 static chain o depth 1",
          "  [CHAIN] S=0x140000000 offsets=+0x0 -> HP (u32) | off_hien_tai: off1=0x0 ",
          "  Static nam trong module base=0x140000000 size=0x100000 RVA=0x0"},
         {"PathOfExile.exe+0x0 +0x0"}},
        {"a value just above the target has no parent",
         {{kModule, kTarget + 4}},
         0x2000,
         6,
         {"  [depth 1] matches=1", "  [depth 1] frontier=0", notFound6},
         {}},
        {"no depth at all",
         {{kModule, kTarget}},
         0x2000,
         0,
         {"[PTRDEEP DONE] Het 0 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff."},
         {}},
        {"negative depth",
         {{kModule, kTarget}},
         0x2000,
         -3,
         {"[PTRDEEP DONE] Het -3 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff."},
         {}},
        {"two roots: the later one's chain",
         {{kModule + 0x10, kTarget - 0x100}, {0x7FF000000020, kTarget - 0x8}},
         0x2000,
         6,
         {"  [depth 1] matches=2", "  [STATIC ROOT] 0x140000010 (depth 1)", "  [STATIC ROOT] 0x7FF000000020 (depth 1)",
          "[PTRDEEP DONE] Tim thay 2 static chain o depth 1",
          "  [CHAIN] S=0x7FF000000020 offsets=+0x8 -> HP (u32) | off_hien_tai: off1=0x8 ",
          "  Static nam trong module base=0x7FF000000000 size=0x10000 RVA=0x20"},
         {"ntdll.dll+0x20 +0x8"}},
        {"the nearest frontier address above the value is the parent",
         {{0x30000000, kTarget}, {0x30001000, kTarget - 0x10}, {kModule, 0x30001000 - 0x1800}},
         0x2000,
         6,
         {"  [depth 1] matches=2", "  [depth 1] frontier=2", "  [depth 2] matches=1",
          "  [STATIC ROOT] 0x140000000 (depth 2)", "[PTRDEEP DONE] Tim thay 1 static chain o depth 2",
          "  [CHAIN] S=0x140000000 offsets=+0x800 +0x0 -> HP (u32) | off_hien_tai: off1=0x800 off2=0x0 ",
          "  Static nam trong module base=0x140000000 size=0x100000 RVA=0x0"},
         {"PathOfExile.exe+0x0 +0x800 +0x0"}},
        {"a cell already a node is not added again",
         {{0x20000800, kTarget}, {0x20000000, 0x20000800}},
         0x2000,
         2,
         {"  [depth 1] matches=2", "  [depth 1] frontier=2", "  [depth 2] matches=1", "  [depth 2] frontier=0",
          "[PTRDEEP DONE] Het 2 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff."},
         {}},
        {"a huge maxOff reaches far and wraps nothing",
         {{0x30000000, kTarget - 0x5000}, {kModule + 0x8, 0x30000000 - 0x10}},
         ~0ull,
         6,
         {"  [depth 1] matches=1", "  [depth 1] frontier=1", "  [depth 2] matches=2",
          "  [STATIC ROOT] 0x140000008 (depth 2)", "[PTRDEEP DONE] Tim thay 1 static chain o depth 2",
          "  [CHAIN] S=0x140000008 offsets=+0x10 +0x5000 -> HP (u32) | off_hien_tai: off1=0x10 off2=0x5000 ",
          "  Static nam trong module base=0x140000000 size=0x100000 RVA=0x8"},
         {"PathOfExile.exe+0x8 +0x10 +0x5000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearReport();
        for (const PointerHit& p : c.pointers) Pointer(p.cell, p.value);
        // Removing the chain list lets ChainFileLines show only this case's chains.
        std::filesystem::remove(exeDir / "chains.txt");
        // The header prints maxOff in hex with a 0x prefix, so the expected text is built the same
        // way, including for ~0.
        const std::string maxOff = "0x" + HexU64(c.maxOff);
        EXPECT_EQ(Run(c.maxOff, c.maxDepth), Join(Head(maxOff, std::to_string(c.maxDepth)), c.tail));
        EXPECT_EQ(ChainFileLines(), c.chains);
        EXPECT_EQ(ChainFileEnds(), std::vector<uint64_t>(c.chains.size(), kTarget));
        // Writing zero over each planted cell undoes the case before the next one plants its own.
        for (const PointerHit& p : c.pointers) Pointer(p.cell, 0);
    }
}

// The target cell never becomes a node, even inside a module. The heap cell pointing at it is the
// only new node, so depth 1 ends with frontier=1 and no root.
TEST_F(PtrDeepTest, TargetInsideAModuleIsNoRoot) {
    const uint64_t target = kModule + 0x800;
    game->Write<uint32_t>(target, 9);
    Pointer(0x30000000, target);
    const Lines lines = Run(0x2000, 1, target);
    // Six lines: the three header lines, matches, frontier and the final line.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "  [depth 1] frontier=1");
    EXPECT_EQ(lines[5], "[PTRDEEP DONE] Het 1 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff.");
}

// The cap is checked before each new node joins. With 49999 heap cells, the module cell, found
// after them, still becomes the 50000th node and a root. With 50000 heap cells, the loop stops
// first, so the frontier holds exactly 50000 and no root is reported.
TEST_F(PtrDeepTest, AtMostFiftyThousandNewNodesPerDepth) {
    // 0x70000 bytes hold 57344 cells of 8 bytes, room for the 50000 planted.
    game->AddRegion(0x40000000, 0x70000);
    for (const uint64_t heapCells : {49999ull, 50000ull}) {
        SCOPED_TRACE(heapCells);
        ClearReport();
        // In the first round the last of the 50000 cells holds 0, leaving 49999 heap matches.
        for (uint64_t i = 0; i < 50000; ++i) Pointer(0x40000000 + 8 * i, i < heapCells ? kTarget : 0);
        Pointer(kModule, kTarget);  // above every heap cell: found last
        const Lines lines = Run(0x2000, 1);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[3], "  [depth 1] matches=" + std::to_string(heapCells + 1));
        EXPECT_EQ(lines[4], heapCells < 50000 ? "  [STATIC ROOT] 0x140000000 (depth 1)" : "  [depth 1] frontier=50000");
    }
}

// The modules are the attached game's: when their list cannot be taken (the game has gone)
// no cell counts as static.
TEST_F(PtrDeepTest, WithoutAModuleListNothingIsStatic) {
    // A failing snapshot leaves the module list empty, so the header counts 0 modules and the
    // module cell stays a plain node.
    game->snapshotFails = true;
    Pointer(kModule + 0x100, kTarget - 0x10);
    EXPECT_EQ(Run(0x2000, 1),
              Join(Head("0x2000", "1", 0),
                   {"  [depth 1] matches=1", "  [depth 1] frontier=1",
                    "[PTRDEEP DONE] Het 1 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff."}));
}

TEST_F(PtrDeepTest, UnreadableTargetEndsAtOnce) {
    // An address in no region cannot be read, so only the title and the error line are written and
    // no depth is searched.
    EXPECT_EQ(Run(0x2000, 6, 0x50000000),
              (Lines{"=== PTRDEEP target=0x50000000 maxOff=0x2000 maxDepth=6 ===",
                     "[ERROR] target khong con hop le (game relog?) - chay lai scan-hp truoc."}));
}

// The command's lines computed the plain way: a linear walk of the frontier for the parent.
// `chain` gets the chain printed, as the chain list writes it ("" for none).
Lines ReferencePtrDeep(IMemoryReader& reader, uint64_t target, uint64_t maxOff, int32_t maxDepth,
                       const std::vector<ModuleInfo>& modules, std::string& chain) {
    // Each node holds the cell address, the value read there and the index of its parent, -1 for
    // the target. Offsets are rebuilt from these when the chain is printed.
    struct Node {
        uint64_t addr, value;
        int parent;
    };
    // Returns the first module whose [base, base+size) holds the address, or null; non-null is
    // what makes a cell a static root.
    const auto moduleOf = [&](uint64_t a) -> const ModuleInfo* {
        for (const auto& m : modules)
            if (m.base <= a && a < m.base + m.size) return &m;
        return nullptr;
    };
    uint32_t curVal = 0;
    reader.ReadValue(target, curVal);
    Lines lines = {
        "=== PTRDEEP target=" + Ox(target) + " maxOff=" + Ox(maxOff) + " maxDepth=" + std::to_string(maxDepth) + " ===",
        "  Gia tri hien tai = " + std::to_string(curVal), "  So module: " + std::to_string(modules.size())};
    // The target is node 0 and starts both the frontier and the seen set, so no later match can
    // add it again.
    std::vector<Node> nodes = {{target, 0, -1}};
    std::vector<size_t> frontier = {0};
    std::unordered_set<uint64_t> seen = {target};
    for (int d = 1; d <= maxDepth && !frontier.empty(); ++d) {
        std::vector<AddressWindow> windows;
        // One window per frontier node, from WindowAround with its address and maxOff;
        // SortUniqueWindows then orders them and removes repeats before the single pass.
        for (size_t i : frontier) windows.push_back(WindowAround(nodes[i].addr, maxOff, 8));
        SortUniqueWindows(windows);
        std::vector<PointerHit> matches;
        ScanPointerPass(reader, windows, matches, std::to_string(d));
        std::vector<uint64_t> parentAddrs;
        for (size_t i : frontier) parentAddrs.push_back(nodes[i].addr);
        // The sorted frontier addresses let lower_bound find the lowest one at or above a value.
        std::sort(parentAddrs.begin(), parentAddrs.end());
        std::vector<size_t> newFrontier;
        int roots = 0, lastRoot = -1;
        lines.push_back("  [depth " + std::to_string(d) + "] matches=" + std::to_string(matches.size()));
        for (const auto& [l, v] : matches) {
            // Checked before each match, so at most 50000 nodes join per depth. Matches after the
            // cap are dropped even when they are static.
            if (newFrontier.size() >= 50000) break;
            if (l == target || seen.count(l)) continue;
            // Example: the value 0x2FFFF800 against frontier 0x30000000 and 0x30001000 yields
            // 0x30000000 with offset 0x800. A value above every frontier address has no parent and
            // is skipped.
            auto it = std::lower_bound(parentAddrs.begin(), parentAddrs.end(), v);
            if (it == parentAddrs.end() || *it - v > maxOff) continue;
            int parent = -1;
            // The first frontier node with the found address becomes the parent.
            for (size_t i : frontier)
                if (nodes[i].addr == *it) {
                    parent = int(i);
                    break;
                }
            seen.insert(l);
            nodes.push_back({l, v, parent});
            newFrontier.push_back(nodes.size() - 1);
            // Roots also join the tree. Every root at this depth is counted and printed, and
            // lastRoot ends as the last one in match order.
            if (moduleOf(l)) {
                lines.push_back("  [STATIC ROOT] " + Ox(l) + " (depth " + std::to_string(d) + ")");
                ++roots;
                lastRoot = int(nodes.size() - 1);
            }
        }
        // Roots end the search at the depth where they appear; no deeper depth is scanned.
        if (roots) {
            lines.push_back("[PTRDEEP DONE] Tim thay " + std::to_string(roots) + " static chain o depth " +
                            std::to_string(d));
            std::string line = "  [CHAIN] S=" + Ox(nodes[size_t(lastRoot)].addr) + " offsets=";
            std::string again = "-> HP (u32) | off_hien_tai: ";
            std::vector<uint64_t> offsets;
            int k = 0;
            // Walks from the root up to the target, so offsets come out root first. Each offset is
            // the parent's address minus the value stored in the child. For example, root
            // 0x140000100 holds 0x31000000-0x30 under parent 0x31000000, giving +0x30.
            for (int at = lastRoot; nodes[size_t(at)].parent != -1; at = nodes[size_t(at)].parent) {
                const uint64_t off = nodes[size_t(nodes[size_t(at)].parent)].addr - nodes[size_t(at)].value;
                line += "+" + Ox(off) + " ";
                again += "off" + std::to_string(++k) + "=" + Ox(off) + " ";
                offsets.push_back(off);
            }
            lines.push_back(line + again);
            const uint64_t s = nodes[size_t(lastRoot)].addr;
            const ModuleInfo* m = moduleOf(s);
            // m is non-null here, because lastRoot was set only after moduleOf found a module for
            // that cell.
            lines.push_back("  Static nam trong module base=" + Ox(m->base) + " size=" + Ox(m->size) +
                            " RVA=" + Ox(s - m->base));
            // Only the last root's chain is kept, the one the command's chain list is expected to
            // get.
            chain = FormatChain({m->name, s - m->base, offsets});
            return lines;
        }
        // The frontier line is printed only for depths without a root, after that depth's matches
        // line.
        frontier = newFrontier;
        lines.push_back("  [depth " + std::to_string(d) + "] frontier=" + std::to_string(frontier.size()));
    }
    // Reached when the depths are spent or the frontier empties. The line names maxDepth either
    // way, even when it is 0 or negative and no depth ran.
    lines.push_back("[PTRDEEP DONE] Het " + std::to_string(maxDepth) +
                    " tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff.");
    return lines;
}

// Forty seeded setups, each rebuilt from scratch, are compared with the reference line for line
// and chain for chain.
TEST_F(PtrDeepTest, SameLinesAsALinearParentWalkOnRandomFixtures) {
    const uint64_t regions[] = {0x20000000, 0x30000000, 0x31000000, 0x32000000, kModule, 0x7FF000000000};
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        ResetFake(exeDir);
        ClearReport();
        // SetUp runs again after ResetFake to re-create the modules, regions and target value for
        // this seed.
        SetUp();
        std::mt19937_64 rng(seed);
        const auto pick = [&](uint64_t n) { return rng() % n; };
        const uint64_t maxOffs[] = {0x100, 0x800, 0x2000};
        // seed % 3 cycles maxOff through 0x100, 0x800 and 0x2000.
        const uint64_t maxOff = maxOffs[seed % 3];
        // Static cells are rare: most seeds need a few depths to meet one.
        const auto randomCell = [&] {
            // 18 draws in 20 take the target region or a heap; the other two take one of the two
            // module regions. 0x2000 cells of 8 bytes cover 0x10000 bytes from the region's base.
            const uint64_t region = pick(20) < 18 ? regions[pick(4)] : regions[4 + pick(2)];
            return region + 8 * pick(0x2000);
        };
        std::vector<uint64_t> cells = {kTarget};
        for (int i = 0, n = int(5 + pick(120)); i < n; ++i) {
            const uint64_t cell = randomCell();
            const uint64_t near = cells[pick(cells.size())];
            // Each new cell points near an earlier cell or the target. One time in ten the value
            // is up to 7 bytes above it, which cannot link to that cell. Otherwise it is up to
            // maxOff+0x3F below, so some values fall out of reach.
            Pointer(cell, pick(10) == 0 ? near + pick(8) : near - pick(maxOff + 0x40));
            cells.push_back(cell);
        }
        // maxDepth runs from 1 to 6.
        const int32_t maxDepth = int32_t(1 + pick(6));
        const Lines actual = Run(maxOff, maxDepth);
        ClearReport();
        std::string chain;
        // The reference decides static cells from the fake game's module list.
        EXPECT_EQ(actual, ReferencePtrDeep(*reader, kTarget, maxOff, maxDepth, game->modules, chain));
        // An empty chain from the reference means the chain list must stay empty.
        const Lines chains = chain.empty() ? Lines{} : Lines{chain};
        EXPECT_EQ(ChainFileLines(), chains);
        EXPECT_EQ(ChainFileEnds(), std::vector<uint64_t>(chains.size(), kTarget));
    }
}

}  // namespace
