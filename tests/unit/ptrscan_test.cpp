/*
 * Tests the three-pass pointer scan. Pass 1 finds pointers into the target's allocation, pass 2
 * finds pointers up to 0x10000 below the heap intermediates, and pass 3 finds pointers below the
 * linked level-2 cells. Static chains are reported at each level, and all of them are written to
 * the chain list. Tests plant 8-byte pointers in a fake game; Run returns the command's report
 * lines. Fixed tests pin the limits: the 0x10000 reach, 40 heap lines, 25 listed level-3 chains
 * and the allocation span. The random test compares the command, with and without a key budget,
 * against ReferencePtrScan's nested loops.
 */
#include "commands/ptrscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>

#include "core/regions.h"
#include "pointer_test_support.h"

namespace {

// The module spans 0x200000 bytes; only cells in it are static.
constexpr uint64_t kModule = 0x140000000;
// 0x8000 into the second region of the target's allocation.
constexpr uint64_t kTarget = 0x20018000;

class PtrScanTest : public PointerGameTest {
protected:
    void SetUp() override {
        PointerGameTest::SetUp();
        AddGameModule(kModule, 0x200000, 0x10000);
        // The target's allocation: two regions; the third belongs to another allocation.
        game->AddRegion(0x20000000, 0x10000);
        // Allocation base 0x20000000 joins this region to the first, so the allocation spans
        // 0x30000; 0x20030000 starts another allocation.
        game->AddRegion(0x20010000, 0x20000, kPageReadWrite, kMemPrivate, kMemCommit, 0x20000000);
        game->AddRegion(0x20030000, 0x10000);
        for (uint64_t heap : {0x30000000ull, 0x31000000ull, 0x32000000ull}) game->AddRegion(heap, 0x40000);
        game->Write<uint32_t>(kTarget, 1234);
    }

    // keyBudget defaults to the command's own value; the random test passes small ones and expects
    // the same lines.
    Lines Run(uint64_t target = kTarget, size_t keyBudget = kPtrScanKeyBudget) {
        PtrScan(Target(), target, keyBudget);
        return CommandLines();
    }
};

// The reach is 0 to 0x10000 below a pointee. 0x30000100, exactly 0x10000 below, links, while
// 0x30000200, at 0x10001, does not; values above the target or in another allocation are ignored.
// module+0x200 holds 0x30000000, so it links to both intermediates, at offsets 0 and 0x100.
TEST_F(PtrScanTest, ReportsStaticChainsOfEachLevelWithTheirOffsets) {
    Pointer(kModule + 0x100, kTarget);                // level 1, static, offset 0
    Pointer(0x30000000, kTarget - 0x10);              // intermediate
    Pointer(0x30000100, kTarget - 0x10000);           // intermediate at the largest offset
    Pointer(0x30000200, kTarget - 0x10001);           // one byte too far
    Pointer(0x30000300, kTarget + 8);                 // above the target
    Pointer(0x30000400, 0x20030000);                  // another allocation
    Pointer(kModule + 0x200, 0x30000000);             // level 2, static: links to both
    Pointer(0x31000000, 0x30000100 - 0x20);           // level 2, heap
    Pointer(0x31000008, 0x30000100 + 4);              // in a window, links to nothing
    Pointer(kModule + 0x300, 0x31000000 - 0x40);      // level 3 through the heap link
    Pointer(kModule + 0x308, kModule + 0x200 - 0x8);  // level 3 through the static one
    Pointer(0x32000000, 0x31000000 - 0x100);          // level 3 outside the module
    // Hits come in cell order, so the heap L2 line for 0x31000000 prints before the module's
    // static L2 lines. At level 3, 0x32000000 is skipped as not static, and module+0x300 comes
    // before module+0x308.
    EXPECT_EQ(Run(), (Lines{
                         "=== PTRSCAN target=0x20018000 ===",
                         "  Gia tri hien tai tai target = 1234",
                         "  Allocation: base=0x20000000 span=0x30000",
                         "  [CHAIN L1 - STATIC] [0x140000100] + 0x0 -> HP",
                         "  Trung gian heap: 2 con tro (dung cho Pass 2)",
                         "  [heap L2] 0x31000000 +0x20 -> 0x30000100 +0x10000 -> HP",
                         "  [CHAIN L2 - STATIC] [[0x140000200]+0x0] + 0x10 -> HP",
                         "  [CHAIN L2 - STATIC] [[0x140000200]+0x100] + 0x10000 -> HP",
                         "  [CHAIN L3 - STATIC] [[[0x140000300]+0x40]+0x20] + 0x10000 -> HP",
                         "  [CHAIN L3 - STATIC] [[[0x140000308]+0x8]+0x0] + 0x10 -> HP",
                         "  [CHAIN L3 - STATIC] [[[0x140000308]+0x8]+0x100] + 0x10000 -> HP",
                         "  Pass 3: 3 static chain tim duoc",
                         "[PTRSCAN DONE]",
                     }));
    // One scan pass per level, labelled by level.
    EXPECT_EQ(PassLabels(), (Lines{"1", "2", "3"}));
    // The same chains, relative to the module, in the chain list: each leads to the target
    // as `chains` follows it.
    EXPECT_EQ(ChainFileLines(), (Lines{
                                    "PathOfExile.exe+0x100 +0x0",
                                    "PathOfExile.exe+0x200 +0x0 +0x10",
                                    "PathOfExile.exe+0x200 +0x100 +0x10000",
                                    "PathOfExile.exe+0x300 +0x40 +0x20 +0x10000",
                                    "PathOfExile.exe+0x308 +0x8 +0x0 +0x10",
                                    "PathOfExile.exe+0x308 +0x8 +0x100 +0x10000",
                                }));
    EXPECT_EQ(ChainFileEnds(), std::vector<uint64_t>(6, kTarget));
}

// With no heap intermediate, the scan ends after pass 1. With intermediates but no link, the
// no-chain line prints, and pass 3 runs only if pass 2 hit something. In the third case,
// 0x30000004 lies above the intermediate, so it links to nothing and pass 3 finds nothing.
TEST_F(PtrScanTest, EarlyEnds) {
    const struct {
        const char* name;
        std::vector<PointerHit> pointers;
        Lines tail;  // after the allocation line
        Lines passes;
    } cases[] = {
        {"no intermediate",
         {{kModule, kTarget}},
         {"  [CHAIN L1 - STATIC] [0x140000000] + 0x0 -> HP", "  Trung gian heap: 0 con tro (dung cho Pass 2)",
          "[PTRSCAN DONE]"},
         {"1"}},
        {"pass 2 finds nothing",
         {{0x30000000, kTarget}},
         {"  Trung gian heap: 1 con tro (dung cho Pass 2)",
          "  Khong tim thay chain cap 2 - chuyen sang pass 3 (them 1 tang heap).", "[PTRSCAN DONE]"},
         {"1", "2"}},
        {"pass 2 hits without a link",
         {{0x30000000, kTarget}, {0x31000000, 0x30000004}},
         {"  Trung gian heap: 1 con tro (dung cho Pass 2)",
          "  Khong tim thay chain cap 2 - chuyen sang pass 3 (them 1 tang heap).", "  Pass 3: 0 static chain tim duoc",
          "[PTRSCAN DONE]"},
         {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearReport();
        for (const PointerHit& p : c.pointers) Pointer(p.cell, p.value);
        Lines expected = {"=== PTRSCAN target=0x20018000 ===", "  Gia tri hien tai tai target = 1234",
                          "  Allocation: base=0x20000000 span=0x30000"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Run(), expected);
        EXPECT_EQ(PassLabels(), c.passes);
        for (const PointerHit& p : c.pointers) Pointer(p.cell, 0);
    }
}

// An unreadable target ends with the error line and records no pass.
TEST_F(PtrScanTest, UnreadableTargetEndsAtOnce) {
    EXPECT_EQ(Run(0x50000000), (Lines{"=== PTRSCAN target=0x50000000 ===",
                                      "[ERROR] Khong doc duoc target - game da thoat/relog? Chay lai scan-hp."}));
    EXPECT_TRUE(PassLabels().empty());
}

TEST_F(PtrScanTest, WithoutTheModuleByThatNameNothingIsStatic) {
    // Static cells belong to the module found by its name; after the rename, module+0x100 counts
    // as a heap intermediate.
    game->modules.front().name = game->enumeratedModules.front().name = "PathOfExileSteam.exe";
    Pointer(kModule + 0x100, kTarget);
    Lines lines = Run();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "  Trung gian heap: 1 con tro (dung cho Pass 2)");
}

// Three 0xC000000 regions of one allocation. After two, the span is 0x18000000, past 256 MiB
// (0x10000000), so the third is left out. Only the first 0x1000 bytes of each stay readable.
TEST_F(PtrScanTest, AllocationSpanStopsAfterTheRegionPassing256MiB) {
    const uint64_t base = 0x100000000;
    for (uint64_t i = 0; i < 3; ++i) {
        game->AddRegion(base + i * 0xC000000, 0xC000000, kPageReadWrite, kMemPrivate, kMemCommit, base);
        game->MakeUnreadable(base + i * 0xC000000 + 0x1000, 0xC000000 - 0x1000);
    }
    game->Write<uint32_t>(base + 0x10, 7);
    const Lines lines = Run(base + 0x10);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  Allocation: base=0x100000000 span=0x18000000");
}

// A region query that answers with an empty region where the allocation goes on.
class EmptyRegionReader final : public IMemoryReader {
public:
    // Forwards reads and region queries to the wrapped reader and copies its pid; only a query at
    // emptyAt comes back with size 0.
    EmptyRegionReader(IMemoryReader& wrapped, uint64_t empty) : inner(wrapped), emptyAt(empty) { pid = wrapped.pid; }
    const char* Name() const override { return "empty region"; }
    bool Attach(uint32_t) override { return true; }
    void Detach() override {}
    bool Read(uint64_t address, void* buffer, size_t size) override { return inner.Read(address, buffer, size); }
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return WalkReadableRegions(*this, visit); }
    bool QueryRegion(uint64_t address, RegionInfo& out) override {
        if (!inner.QueryRegion(address, out)) return false;
        if (address == emptyAt) out.regionSize = 0;
        return true;
    }

private:
    IMemoryReader& inner;
    uint64_t emptyAt;
};

// The query at 0x20010000, the allocation's second region, answers size 0. The span therefore
// stops at the first region's 0x10000, and the run still reaches its last line.
TEST_F(PtrScanTest, AnEmptyRegionEndsTheAllocationSpan) {
    EmptyRegionReader empty(*reader, 0x20010000);
    PtrScan(GameTarget{empty, kPid, ModulesOf(*game)}, kTarget - 0x10000);
    const Lines lines = CommandLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  Allocation: base=0x20000000 span=0x10000");
    EXPECT_EQ(lines.back(), "[PTRSCAN DONE]");
}

// Level-2 links: `statics` links from one static cell, then `heaps` links from a heap
// cell; the first 40 links (of either kind) may write a heap line.
TEST_F(PtrScanTest, FortyLinkLimitCountsStaticLinksToo) {
    // Example {39, 3}: the module cell sorts below 0x150000000, so its 39 links come first. The
    // heap cell's links are then numbers 40 to 42, and only the first of them prints.
    const struct { int statics, heaps, heapLines; } cases[] = {{41, 2, 0}, {39, 3, 1}, {0, 45, 40}, {40, 1, 0}};
    game->AddRegion(0x150000000, 0x1000);  // heap cells above the module
    // 45 intermediates, each holding the target itself.
    for (uint64_t i = 0; i < 45; ++i) Pointer(0x30000000 + 8 * i, kTarget);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.statics << " static, " << c.heaps << " heap");
        ClearReport();
        // The static cell holds the address of intermediate 45 - statics, so it links to that one
        // and every intermediate above it: statics links in all. A count of 0 clears it.
        Pointer(kModule + 0x100, c.statics ? 0x30000000 + 8 * uint64_t(45 - c.statics) : 0);
        Pointer(0x150000000, 0x30000000 + 8 * uint64_t(45 - c.heaps));
        int statics = 0;
        Lines heapLines;
        for (const std::string& line : Run()) {
            if (line.rfind("  [CHAIN L2 - STATIC]", 0) == 0) ++statics;
            if (line.rfind("  [heap L2]", 0) == 0) heapLines.push_back(line);
        }
        EXPECT_EQ(statics, c.statics);
        ASSERT_EQ(heapLines.size(), size_t(c.heapLines));
        if (!heapLines.empty()) {
            EXPECT_EQ(heapLines.front(),
                      "  [heap L2] 0x150000000 +0x0 -> " + Ox(0x30000000 + 8 * uint64_t(45 - c.heaps)) + " +0x0 -> HP");
        }
    }
}

// One heap path runs 0x31000000 -> 0x30000000 -> target, with statics module cells pointing at
// 0x31000000. At 24, the count line follows the last chain. At 25 or 26, the 25th chain is the
// last listed, followed by the stop line and no count line.
TEST_F(PtrScanTest, TwentyFiveLevelThreeChainsAtMost) {
    Pointer(0x30000000, kTarget);
    Pointer(0x31000000, 0x30000000);
    for (const int statics : {24, 25, 26}) {
        SCOPED_TRACE(statics);
        ClearReport();
        // All 30 cells are written each round, so cells at or beyond statics are reset to 0.
        for (int i = 0; i < 30; ++i) Pointer(kModule + 0x1000 + 8 * uint64_t(i), i < statics ? 0x31000000 : 0);
        const Lines lines = Run();
        Lines expectedTail;
        if (statics < 25)
            expectedTail = {"  [CHAIN L3 - STATIC] [[[" + Ox(kModule + 0x1000 + 8 * 23) + "]+0x0]+0x0] + 0x0 -> HP",
                            "  Pass 3: 24 static chain tim duoc", "[PTRSCAN DONE]"};
        else
            expectedTail = {"  [CHAIN L3 - STATIC] [[[" + Ox(kModule + 0x1000 + 8 * 24) + "]+0x0]+0x0] + 0x0 -> HP",
                            "  (du 25 chain - ngung liet ke)", "[PTRSCAN DONE]"};
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()), expectedTail);
    }
}

// Cell module+0x1000+8i holds 0x31000000-8i, giving offsets 8i, 0x10 and 0x8. The largest, 8*299 =
// 0x958, is within 0x10000, so all 300 link, 25 are listed and all 300 reach the list.
TEST_F(PtrScanTest, EveryLevelThreeChainGoesToTheChainListNotOnlyTheTwentyFiveListed) {
    constexpr uint64_t kStatics = 300;
    Pointer(0x30000000, kTarget - 0x8);
    Pointer(0x31000000, 0x30000000 - 0x10);
    Lines chains;
    for (uint64_t i = 0; i < kStatics; ++i) {
        Pointer(kModule + 0x1000 + 8 * i, 0x31000000 - 8 * i);
        chains.push_back(FormatChain({"PathOfExile.exe", 0x1000 + 8 * i, {8 * i, 0x10, 0x8}}));
    }
    const Lines lines = Run();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("  [CHAIN L3 - STATIC] "); }),
              25);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"  (du 25 chain - ngung liet ke)", "[PTRSCAN DONE]"}));
    EXPECT_EQ(ChainFileLines(), chains);
    EXPECT_EQ(ChainFileEnds(), std::vector<uint64_t>(kStatics, kTarget));
}

// The command's lines computed the plain way: nested loops over the hit lists. `chains`
// gets every static chain as the chain list writes it, none left out.
Lines ReferencePtrScan(IMemoryReader& reader, uint64_t target, uint32_t curVal, AddressWindow allocation,
                       Lines& chains) {
    // Names a chain by module and RVA, the way the chain list writes it.
    const auto chain = [](uint64_t cell, std::vector<uint64_t> offsets) {
        return FormatChain({"PathOfExile.exe", cell - kModule, std::move(offsets)});
    };
    // Fixed to this test's module range rather than looked up by name.
    const auto isStatic = [](uint64_t c) { return c >= kModule && c < kModule + 0x200000; };
    Lines lines = {
        "=== PTRSCAN target=" + Ox(target) + " ===", "  Gia tri hien tai tai target = " + std::to_string(curVal),
        "  Allocation: base=" + Ox(allocation.lo) + " span=" + Ox(allocation.hi - allocation.lo)};
    std::vector<PointerHit> level1, heapPtrs, level2, level3;
    ScanPointerPass(reader, {allocation}, level1, "1");
    for (const auto& [a, p] : level1) {
        // Keeps values at most 0x10000 below the target; the subtraction runs only once p ≤
        // target.
        if (p > target || target - p > 0x10000) continue;
        if (isStatic(a)) {
            lines.push_back("  [CHAIN L1 - STATIC] [" + Ox(a) + "] + " + Ox(target - p) + " -> HP");
            chains.push_back(chain(a, {target - p}));
        } else
            heapPtrs.push_back({a, p});
    }
    lines.push_back("  Trung gian heap: " + std::to_string(heapPtrs.size()) + " con tro (dung cho Pass 2)");
    if (heapPtrs.empty()) {
        lines.push_back("[PTRSCAN DONE]");
        return lines;
    }
    std::vector<AddressWindow> windows;
    for (const auto& h : heapPtrs) windows.push_back(WindowAround(h.cell, 0x10000, 8));
    SortUniqueWindows(windows);
    ScanPointerPass(reader, windows, level2, "2");
    int links = 0;
    std::unordered_map<uint64_t, uint64_t> a1ToP1;
    std::map<uint64_t, std::vector<std::pair<uint64_t, uint64_t>>> a2Map;
    // Every level-2 hit is tried against every intermediate, so one hit can make several links.
    for (const auto& [a2, p2] : level2)
        for (const auto& [a1, p1] : heapPtrs) {
            if (p2 > a1 || a1 - p2 > 0x10000) continue;
            ++links;
            // Per level-2 cell, a2Map keeps each (value, intermediate) pair. As a std::map, it
            // orders the level-3 windows and keys by address.
            a2Map[a2].emplace_back(p2, a1);
            a1ToP1[a1] = p1;
            // links counts static links too, so static links early in hit order use up the 40 heap
            // lines.
            if (isStatic(a2)) {
                lines.push_back("  [CHAIN L2 - STATIC] [[" + Ox(a2) + "]+" + Ox(a1 - p2) + "] + " + Ox(target - p1) +
                                " -> HP");
                chains.push_back(chain(a2, {a1 - p2, target - p1}));
            } else if (links <= 40)
                lines.push_back("  [heap L2] " + Ox(a2) + " +" + Ox(a1 - p2) + " -> " + Ox(a1) + " +" +
                                Ox(target - p1) + " -> HP");
        }
    // Printed when nothing linked, yet pass 3 still runs whenever pass 2 had a hit.
    if (links == 0) lines.push_back("  Khong tim thay chain cap 2 - chuyen sang pass 3 (them 1 tang heap).");
    if (level2.empty()) {
        lines.push_back("[PTRSCAN DONE]");
        return lines;
    }
    windows.clear();
    // Windows only around the level-2 cells that linked.
    for (const auto& entry : a2Map) windows.push_back(WindowAround(entry.first, 0x10000, 8));
    SortUniqueWindows(windows);
    ScanPointerPass(reader, windows, level3, "3");
    int level3Chains = 0;
    for (const auto& [a3, p3] : level3)
        for (const auto& [k, pairs] : a2Map) {
            // A level-3 value links to key k when k is 0 to 0x10000 above it, and only static
            // level-3 cells make chains.
            if (k < p3 || k > p3 + 0x10000 || !isStatic(a3)) continue;
            for (const auto& [p2, a1] : pairs) {
                // Each chain goes to the list before the 25-line check, so the list holds more
                // than the report.
                chains.push_back(chain(a3, {k - p3, a1 - p2, target - a1ToP1[a1]}));
                // Past the 25th, the count keeps rising but nothing more prints.
                if (++level3Chains > 25) continue;
                lines.push_back("  [CHAIN L3 - STATIC] [[[" + Ox(a3) + "]+" + Ox(k - p3) + "]+" + Ox(a1 - p2) + "] + " +
                                Ox(target - a1ToP1[a1]) + " -> HP");
                if (level3Chains == 25) lines.push_back("  (du 25 chain - ngung liet ke)");
            }
        }
    // The count line appears only below 25; from 25 on, the stop line is printed instead.
    if (level3Chains < 25) lines.push_back("  Pass 3: " + std::to_string(level3Chains) + " static chain tim duoc");
    lines.push_back("[PTRSCAN DONE]");
    return lines;
}

TEST_F(PtrScanTest, SameLinesInTheSameOrderAsNestedLoopsOnRandomFixtures) {
    const uint64_t heaps[] = {0x30000000, 0x31000000, 0x32000000, kModule};
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        ResetFake(exeDir);
        ClearReport();
        SetUp();
        std::mt19937_64 rng(seed);
        const auto pick = [&](uint64_t n) { return rng() % n; };
        const uint64_t spreads[] = {0x80, 0x800, 0x2000};  // cells per region
        const uint64_t spread = spreads[seed % 3];
        const auto randomCell = [&] { return heaps[pick(4)] + 8 * pick(spread); };
        // The target lies in the allocation's second region, 8-aligned from 0x20010800 up to
        // 0x20010FF8.
        const uint64_t target = 0x20010800 + 8 * pick(0x100);
        game->Write<uint32_t>(target, 77);
        std::vector<uint64_t> cells;
        const auto plant = [&](uint64_t near, uint64_t count) {
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t cell = randomCell();
                // One time in ten the value is up to 7 bytes above its pointee. Otherwise it is
                // below: one in eight by 0x10000 to 0x103FF, out of reach, and the rest by 0 to
                // 0x10000.
                const uint64_t below = pick(8) == 0 ? 0x10000 + pick(0x400) : pick(0x10001);
                Pointer(cell, pick(10) == 0 ? near + pick(8) : near - below);
                cells.push_back(cell);
            }
        };
        // Level-1 cells aim at the target, then at level-1 cells, then at any cell planted so far,
        // giving chains of up to three links.
        plant(target, 5 + pick(40));
        const std::vector<uint64_t> level1Cells = cells;
        for (int i = 0, n = int(pick(60)); i < n; ++i) plant(level1Cells[pick(level1Cells.size())], 1);
        const std::vector<uint64_t> upToLevel2 = cells;
        for (int i = 0, n = int(pick(40)); i < n; ++i) plant(upToLevel2[pick(upToLevel2.size())], 1);

        const Lines actual = Run(target);
        ClearReport();
        // Level-2 cells kept only where a value of the module can lead: the same lines, and
        // no chain the list lacks.
        const Lines budgeted = Run(target, seed % 4);
        ClearReport();
        Lines chains;
        // The reference gets the allocation window 0x20000000 to 0x20030000 and the value 77
        // written above.
        const Lines expected = ReferencePtrScan(*reader, target, 77, {0x20000000, 0x20030000}, chains);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(budgeted, expected);
        EXPECT_EQ(ChainFileLines(), chains);
    }
}

}  // namespace
