/*
 * Tests the pointer pass: the window set and the table built from it, which decide whether an
 * 8-byte value counts as a pointer; the clamped window around a value; the range of hits a value
 * reaches; and the scan itself over a fake game's memory. The scan tests plant pointers with the
 * fixture's Pointer, run ScanPointerPass into a vector or a sink, and compare the hits and the
 * report-log lines the pass writes. Windows are half-open, from lo up to but not including hi. The
 * scan reads each region in 1 MiB chunks, as the chunk-seam cases show.
 */
#include "scan/pointer_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "pointer_test_support.h"
#include "scan/word_search.h"

namespace {

using Hits = std::vector<PointerHit>;

// Takes the fake game, its reader, Pointer and the report-log helpers from PointerGameTest.
class PointerPassTest : public PointerGameTest {};

TEST(WindowSet, LowEndInsideHighEndOutside) {
    // The windows come out of order and two of them overlap, so MakeWindowSet has to sort and
    // merge them. The cases probe each edge: lo is inside and hi is not.
    const WindowSet set = MakeWindowSet({{0x30000, 0x30100}, {0x20000, 0x20010}, {0x20000, 0x20008}});
    const std::pair<uint64_t, bool> cases[] = {
        {0x1FFFF, false}, {0x20000, true}, {0x2000F, true},  {0x20010, false}, {0x2FFFF, false},
        {0x30000, true},  {0x300FF, true}, {0x30100, false}, {0, false},
    };
    for (const auto& [v, inside] : cases) EXPECT_EQ(set.Contains(v), inside) << std::hex << v;
    // An empty set contains nothing, not even a value that a window held above.
    EXPECT_FALSE(MakeWindowSet({}).Contains(0x20000));
}

// The pass's table gives the WindowSet's answer (for values from kMinPointerValue) on
// window sets of every shape: overlapping windows of other lengths, windows from 0 and up
// to the top, clusters far apart (tables of their own) and spreads wide enough for coarse
// granules.
TEST(WindowTable, AnswersAsTheWindowSetDoes) {
    const uint64_t top = ~0ull;
    // Each of the thirty seeds starts its own deterministic generator, and SCOPED_TRACE names the
    // seed, so a failing seed can be run again.
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        // pick(0) returns 0 instead of taking a remainder by zero.
        const auto pick = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
        const uint64_t clusters[] = {0, 0x10000, 0x140000000, 0x7F0000000000, 0x7FFFFFFF0000, top - 0x100000};
        // Every third seed spreads the centres over 2^30 to 2^49 bytes, which is wide enough for
        // the table's coarse granules. The other seeds keep the centres within 64 MiB of the base.
        const uint64_t spread = seed % 3 == 0 ? uint64_t{1} << (30 + pick(20)) : 0x4000000;
        std::vector<AddressWindow> windows;
        // Every fifth seed makes up to 3000 windows and the others up to 60. Every fourth seed
        // takes its bases anywhere in the 64-bit space.
        for (int i = 0, n = int(1 + pick(seed % 5 == 0 ? 3000 : 60)); i < n; ++i) {
            const uint64_t base = seed % 4 == 0 ? pick(top) : clusters[pick(std::size(clusters))];
            // The min keeps base plus offset from wrapping past the top. For the base top -
            // 0x100000, the offset is at most 0x100000.
            const uint64_t center = base + std::min(pick(spread), top - base);
            // Most windows reach 0x2000 below and 8 above the centre. One time in four the depth
            // is random, and one in three the height, so windows of many lengths overlap. The
            // clusters at 0 and near the top make WindowAround clamp at both ends.
            const uint64_t below = pick(4) == 0 ? pick(0x20000) : 0x2000;
            windows.push_back(WindowAround(center, below, pick(3) == 0 ? pick(0x3000) : 8));
        }
        const WindowSet set = MakeWindowSet(windows);
        const WindowTable table(MakeWindowSet(windows));
        std::vector<uint64_t> probes;
        // Probes sit on each window's edges, one step to either side, and at its middle. When lo
        // is 0, w.lo - 1 wraps to the top, and that value is probed as well.
        for (const AddressWindow& w : windows)
            for (uint64_t v : {w.lo - 1, w.lo, w.lo + 1, w.hi - 1, w.hi, w.hi + 1, w.lo + (w.hi - w.lo) / 2})
                probes.push_back(v);
        // Adds 3000 probes within 0x1000 of a random window and 3000 from the whole 64-bit range.
        for (int i = 0; i < 3000; ++i) {
            const AddressWindow& w = windows[pick(windows.size())];
            probes.push_back(w.lo - 0x1000 + pick(w.hi - w.lo + 0x2000));
            probes.push_back(rng());
        }
        // 0xFFFF and 0x10000 lie on either side of the lowest value the scan test below accepts as
        // a pointer, and top - 1 and top probe the end of the space.
        for (uint64_t v : {uint64_t{0}, uint64_t{0xFFFF}, uint64_t{0x10000}, top - 1, top}) probes.push_back(v);
        // The table must answer as the set does, except that it never holds a value below
        // kMinPointerValue.
        for (uint64_t v : probes)
            ASSERT_EQ(table.Contains(v), v >= kMinPointerValue && set.Contains(v)) << std::hex << v;
        // CountInside is checked only when FewWindows is non-zero. It counts over the probes laid
        // out as raw 8-byte cells, the way the pass reads memory.
        if (table.FewWindows() != 0) {
            std::vector<uint8_t> cells(probes.size() * 8);
            std::memcpy(cells.data(), probes.data(), cells.size());
            EXPECT_EQ(table.CountInside(BestWordSearch(), cells.data(), cells.size()),
                      static_cast<size_t>(std::count_if(probes.begin(), probes.end(), [&](uint64_t v) {
                          return v >= kMinPointerValue && set.Contains(v);
                      })));
        }
        std::vector<uint32_t> inside(probes.size());
        // Select writes the indices of the inside values and returns how many it wrote. They must
        // be exactly the ascending indices that Contains accepts.
        inside.resize(table.Select(probes.data(), probes.size(), inside.data()));
        std::vector<uint32_t> expected;
        for (size_t k = 0; k < probes.size(); ++k)
            if (table.Contains(probes[k])) expected.push_back(static_cast<uint32_t>(k));
        ASSERT_EQ(inside, expected);
        // Low and High bound the inside values: nothing outside [Low, High) is inside. When
        // BoundIsExact holds, every value in that range is inside.
        for (uint64_t v : probes) {
            const bool inBound = v >= table.Low() && v < table.High();
            ASSERT_TRUE(!table.Contains(v) || inBound) << std::hex << v;
            ASSERT_TRUE(!table.BoundIsExact() || table.Contains(v) == inBound) << std::hex << v;
        }
    }
    EXPECT_FALSE(WindowTable(MakeWindowSet({})).Contains(0x20000));
}

TEST(WindowAround, ClampsBothEnds) {
    // WindowAround(center, below, above) spans center - below up to center + above, and each end
    // is clamped. 0x10000 - 0x10000 and a depth past the centre both give 0. ~0 - 3 + 8 would
    // wrap, so hi stops at ~0.
    EXPECT_EQ(WindowAround(0x50000, 0x10000, 8), (AddressWindow{0x40000, 0x50008}));
    EXPECT_EQ(WindowAround(0x10000, 0x10000, 8), (AddressWindow{0, 0x10008}));
    EXPECT_EQ(WindowAround(0x5000, ~0ull, 8), (AddressWindow{0, 0x5008}));
    EXPECT_EQ(WindowAround(~0ull - 3, 0x400, 8), (AddressWindow{~0ull - 3 - 0x400, ~0ull}));
}

TEST(CellsReachedFrom, InclusiveRangeWithoutOverflow) {
    // The hits are sorted by cell, and only their cells matter here.
    const Hits hits = {{0x1000, 0}, {0x1400, 0}, {0x1401, 0}, {0x2000, 0}, {~0ull - 7, 0}};
    const struct {
        uint64_t value, maxOffset;
        size_t first, last;
    } cases[] = {
        {0x1000, 0x400, 0, 2}, {0x1001, 0x400, 1, 3}, {0x1400, 0, 1, 2},        {0x2001, 0x400, 4, 4},
        {0x0, 0, 0, 0},        {0x1500, ~0ull, 3, 5}, {~0ull - 7, ~0ull, 4, 5},
    };
    for (const auto& c : cases) {
        // CellsReachedFrom returns the index range [first, last) of the hits whose cell lies from
        // value to value + maxOffset, with both ends included. From 0x1000 with 0x400 it takes
        // 0x1000 and 0x1400 but not 0x1401, giving 0..2. When no cell is reached, first equals
        // last at the insertion point, so 0x2001 gives 4..4. When value + maxOffset would wrap, as
        // 0x1500 + ~0 does, the range runs to the end of the space and gives 3..5.
        const HitRange range = CellsReachedFrom(hits, c.value, c.maxOffset);
        EXPECT_EQ(range.first, c.first) << std::hex << c.value;
        EXPECT_EQ(range.last, c.last) << std::hex << c.value;
    }
}

TEST_F(PointerPassTest, FindsWindowValuesInAscendingCellOrderAcrossRegionsAndChunks) {
    game->AddRegion(0x10000, 0x1000);
    game->AddRegion(0x400000, 0x100000 + 0x1000);  // a last chunk of one page
    game->AddRegion(0x800000, 0x2000, kPageExecuteRead, kMemImage);
    game->AddRegion(0x900000, 0x1000, kPageReadWrite | kPageGuard);
    game->AddRegion(0xA00000, 0x1000, kPageNoAccess);
    game->AddRegion(0xB00000, 0x1000, kPageReadWrite, kMemPrivate, kMemReserve);
    game->AddRegion(0xC00000, 0x2000);
    game->MakeUnreadable(0xC00000, 0x1000);  // fails as a whole chunk
    // The first window starts at 0, so only the kMinPointerValue rule keeps the value 0xFFFF out.
    const std::vector<AddressWindow> windows = {{0x0, 0x10008}, {0x700000, 0x700100}};
    Pointer(0x10000, 0x700000);   // lo: in
    Pointer(0x10008, 0x700100);   // hi: out
    Pointer(0x10010, 0xFFFF);     // in the window from 0, but below 0x10000
    Pointer(0x10018, 0x10000);    // the lowest pointer value
    Pointer(0x10FF8, 0x7000FF);   // last cell of a region
    Pointer(0x4FFFF8, 0x700010);  // last cell of the first chunk
    Pointer(0x500000, 0x700020);  // first cell of the one-page last chunk
    Pointer(0x500FF8, 0x700030);  // the region's very last cell
    Pointer(0x800008, 0x700040);  // executable image memory is scanned
    Pointer(0x900000, 0x700050);  // guard page
    Pointer(0xA00000, 0x700060);  // no access
    Pointer(0xB00000, 0x700070);  // reserved
    Pointer(0xC00000, 0x700080);  // unreadable chunk
    Pointer(0xC01000, 0x700090);  // another region after it is still read
    Hits out = {{1, 2}};          // not cleared
    // The label "7" appears in each of the pass's report lines.
    ScanPointerPass(*reader, windows, out, "7");
    // The hits follow the entry that was already there, in ascending cell order. None come from
    // the guard, no-access, reserved or unreadable-chunk regions, and none for the values 0x700100
    // or 0xFFFF.
    EXPECT_EQ(out, (Hits{{1, 2},
                         {0x10000, 0x700000},
                         {0x10018, 0x10000},
                         {0x10FF8, 0x7000FF},
                         {0x4FFFF8, 0x700010},
                         {0x500000, 0x700020},
                         {0x500FF8, 0x700030},
                         {0x800008, 0x700040}}));
    // One progress line is logged while the total is still 0 MB, after the 4 KiB first region with
    // its three hits. No later total lands on a multiple of 1024 MB.
    EXPECT_EQ(ReportLines(),
              (Lines{"  [pass 7] bat dau quet...", "    [progress] 0 MB, 3 match", "  [pass 7] xong: 7 match"}));
}

TEST_F(PointerPassTest, RegionSizeLimitIsInclusive) {
    game->AddRegion(0x40000000, 0x20000000);  // exactly 512 MiB: scanned
    game->AddRegion(0x80000000, 0x20001000);  // one page more: skipped
    // Everything but the last MiB of the 512 MiB region is unreadable, so only the chunk holding
    // 0x5FFFFFF8 can yield a hit. That hit shows the region was scanned, and the missing hit at
    // 0x80000000 shows the larger region was skipped.
    game->MakeUnreadable(0x40000000, 0x20000000 - 0x100000);
    Pointer(0x5FFFFFF8, 0x40000000);
    Pointer(0x80000000, 0x40000000);
    Hits out;
    ScanPointerPass(*reader, {{0x40000000, 0x40000008}}, out, "B1");
    EXPECT_EQ(out, (Hits{{0x5FFFFFF8, 0x40000000}}));
}

TEST_F(PointerPassTest, ProgressLinesOnlyWhereTheTotalLandsOnAGibibyte) {
    // Sizes in MiB: 0 (logs while the total is 0), 512, 512 (1024: logs), 0 (still 1024:
    // logs), 100 (1124), 1.004 (counts as 1: 1125), 0.5.
    const uint64_t mib = 0x100000;
    const uint64_t sizes[] = {0x1000, 512 * mib, 512 * mib, 0x1000, 100 * mib, mib + 0x1000, mib / 2};
    // The regions sit 1 GiB apart, so the 512 MiB ones do not overlap.
    uint64_t base = 0x10000000;
    for (uint64_t size : sizes) {
        game->AddRegion(base, size);
        game->MakeUnreadable(base, size);  // the walk and the totals stay the same
        base += 0x40000000;
    }
    Hits out;
    // There are no windows, so only the progress lines are under test.
    ScanPointerPass(*reader, {}, out, "2");
    // Lines are logged at the totals 0, 1024 and 1024 again. 1124 and 1125 are not multiples of
    // 1024, so nothing is logged for them.
    EXPECT_EQ(ReportLines(),
              (Lines{"  [pass 2] bat dau quet...", "    [progress] 0 MB, 0 match", "    [progress] 1024 MB, 0 match",
                     "    [progress] 1024 MB, 0 match", "  [pass 2] xong: 0 match"}));
}

TEST_F(PointerPassTest, DetachedReaderLogsStartAndEmptyEnd) {
    game->AddRegion(0x10000, 0x1000);
    Pointer(0x10000, 0x20000);
    // The reader is detached before the pass. The pass logs its start and a zero end, with no
    // progress line between them, and finds nothing.
    reader->Detach();
    Hits out;
    ScanPointerPass(*reader, {{0x20000, 0x20008}}, out, "A");
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ReportLines(), (Lines{"  [pass A] bat dau quet...", "  [pass A] xong: 0 match"}));
}

TEST_F(PointerPassTest, SinkSeesTheSameHitsAndLogsTheSameLines) {
    game->AddRegion(0x10000, 0x300000);
    // There is a pointer every 0x800 bytes, and the values cycle through seven steps of 0x100,
    // from 0x20000 to 0x20600. This puts hits in each of the three 1 MiB chunks.
    for (uint64_t i = 0; i < 0x300000 / 0x800; ++i) Pointer(0x10000 + i * 0x800, 0x20000 + (i % 7) * 0x100);
    // The values 0x20000 to 0x20200 and 0x20500 are inside. 0x20300, 0x20400 and 0x20600 are not,
    // because 0x20300 and 0x20600 are window hi ends.
    const std::vector<AddressWindow> windows = {{0x20000, 0x20300}, {0x20500, 0x20600}};
    Hits collected;
    ScanPointerPass(*reader, windows, collected, "1");
    const Lines collectedLines = ReportLines();
    // Removing the log means that ReportLines below holds only the sink run's lines.
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    Hits streamed;
    size_t calls = 0;
    ScanPointerPass(
        *reader, windows,
        [&](const PointerHit* hits, size_t count) {
            ++calls;
            streamed.insert(streamed.end(), hits, hits + count);
        },
        "1");
    EXPECT_FALSE(collected.empty());
    EXPECT_EQ(streamed, collected);
    EXPECT_EQ(calls, 3u) << "one call per chunk with hits";
    EXPECT_EQ(ReportLines(), collectedLines);
}

// Only the hits a caller asks for are handed over, and every hit still counts in the
// pass's lines and its returned total; a chunk whose hits are all left out is not handed.
TEST_F(PointerPassTest, HandsOverOnlyTheHitsAskedForAndCountsEveryHit) {
    // 0x200000 bytes from 0x10000 make two chunks, 0x10000 to 0x110000 and 0x110000 to 0x210000.
    // Four hits are planted in each.
    game->AddRegion(0x10000, 0x200000);
    const std::vector<AddressWindow> windows = {{0x30000, 0x30100}};
    const std::vector<AddressWindow> links = {{0x30000, 0x30081}};  // unaligned values up to 0x30080
    const WindowTable linkTable(MakeWindowSet(links));
    // Every planted value is inside the window, so all eight are counted.
    const PointerHit planted[] = {
        {0x10000, 0x30000},  {0x10008, 0x30010},  {0x10010, 0x30081},  {0x10018, 0x30080},
        {0x150000, 0x30082}, {0x150008, 0x300F8}, {0x150010, 0x30005}, {0x200000, 0x30020},
    };
    for (const PointerHit& hit : planted) Pointer(hit.cell, hit.value);
    // The expected hits below show that cells and values act as half-open ranges: cells from
    // 0x10008 up to 0x150000, and values from 0x30010 up to 0x30082. With unalignedValues set, a
    // value that is not a multiple of 8 is handed over only if the table holds it (0x30005 is,
    // 0x30081 and 0x30082 are not), and aligned values all pass. An empty cells range hands over
    // nothing.
    PassHandOver all;
    PassHandOver cellsOnly;
    cellsOnly.cells = {0x10008, 0x150000};
    PassHandOver valuesOnly;
    valuesOnly.values = {0x30010, 0x30082};
    PassHandOver unaligned;
    unaligned.unalignedValues = &linkTable;
    PassHandOver none;
    none.cells = {};
    const struct {
        const char* name;
        const PassHandOver& handOver;
        Hits expected;
        size_t calls;
    } cases[] = {
        {"all", all, Hits(std::begin(planted), std::end(planted)), 2},
        {"cells", cellsOnly, {{0x10008, 0x30010}, {0x10010, 0x30081}, {0x10018, 0x30080}}, 1},
        {"values", valuesOnly, {{0x10008, 0x30010}, {0x10010, 0x30081}, {0x10018, 0x30080}, {0x200000, 0x30020}}, 2},
        {"unaligned",
         unaligned,
         {{0x10000, 0x30000},
          {0x10008, 0x30010},
          {0x10018, 0x30080},
          {0x150008, 0x300F8},
          {0x150010, 0x30005},
          {0x200000, 0x30020}},
         2},
        {"none", none, {}, 0},
    };
    // The calls column counts the chunks that had a hit handed over; the cells range reaches only
    // the first chunk.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearReport();
        Hits streamed;
        size_t calls = 0;
        const uint64_t total = ScanPointerPass(
            *reader, windows,
            [&](const PointerHit* hits, size_t count) {
                ++calls;
                streamed.insert(streamed.end(), hits, hits + count);
            },
            "H", c.handOver);
        // The returned total and the end line both count all eight hits, whatever is handed over.
        EXPECT_EQ(total, std::size(planted));
        EXPECT_EQ(streamed, c.expected);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(ReportLines().back(), "  [pass H] xong: 8 match");
    }
    // Once the caller has enough, what the reading threads search from then on is only
    // counted (what they searched before may still be handed over).
    ClearReport();
    // The sink sets enough on its first call, after which later chunks may only be counted. At
    // least the first chunk's four hits arrive, and whatever arrives is a prefix of the planted
    // hits, in order.
    std::atomic<bool> enough{false};
    PassHandOver untilEnough;
    untilEnough.enough = &enough;
    Hits streamed;
    const uint64_t total = ScanPointerPass(
        *reader, windows,
        [&](const PointerHit* hits, size_t count) {
            streamed.insert(streamed.end(), hits, hits + count);
            enough = true;
        },
        "H", untilEnough);
    EXPECT_EQ(total, std::size(planted));
    ASSERT_GE(streamed.size(), 4u);
    EXPECT_TRUE(std::equal(streamed.begin(), streamed.end(), std::begin(planted)));
}

}  // namespace
