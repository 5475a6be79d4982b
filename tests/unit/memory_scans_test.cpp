#include <gtest/gtest.h>

#include "life_component_fixture.h"
#include "vitals/memory_scans.h"

namespace {

using namespace vitals_fingerprint;

constexpr uint64_t kRegion = 0x30000000;
constexpr uint64_t kChunk = 0x100000;

using MemoryScanTest = FakeGameTest;

TEST_F(MemoryScanTest, ScanHeapNeedsEnergyShield) {
    game.AddRegion(kRegion, 0x10000);
    LifeLayout layout;
    WriteLife(game, kRegion + 0x100, layout);
    Expected noEs = ExpectedFor(layout);
    noEs.maxEs = 0;
    ScanStats stats;
    EXPECT_TRUE(ScanHeap(reader, noEs, 8, &stats).empty());
    EXPECT_TRUE(ScanHeap(reader, Expected{}, 8, &stats).empty());
    EXPECT_EQ(game.readCalls, 0u);
    EXPECT_EQ(stats.regions, 0u);
}

TEST_F(MemoryScanTest, ScanHeapBestFirstEachComponentOnce) {
    game.AddRegion(kRegion, 2 * kChunk + 0x3000);
    LifeLayout plain;
    LifeLayout tagged;
    tagged.ecs = true;
    const uint64_t first = kRegion + 0x2000;
    // Its ES maximum sits in the 16 bytes both chunks read.
    const uint64_t onSeam = kRegion + kChunk - 16 - 16;
    const uint64_t best = kRegion + 2 * kChunk + 0x100;
    WriteLife(game, first, plain);
    WriteLife(game, onSeam, plain);
    WriteLife(game, best, tagged);
    ScanStats stats;
    const auto hits = ScanHeap(reader, ExpectedFor(plain), 8, &stats);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].address, best);
    EXPECT_EQ(hits[0].score, 870);
    EXPECT_EQ(hits[1].address, first);
    EXPECT_EQ(hits[2].address, onSeam);
    EXPECT_EQ(stats.regions, 1u);
    EXPECT_EQ(stats.chunkOk, 3u);
    EXPECT_EQ(stats.chunkFail, 0u);
    // Each component shows 2416 twice (ES current and maximum); the seam word is seen twice.
    EXPECT_EQ(stats.wordHits, 7u);
    EXPECT_EQ(stats.candidates, 21u);
}

TEST_F(MemoryScanTest, ScanHeapCapAndUnreadablePieces) {
    game.AddRegion(kRegion, kChunk);
    LifeLayout layout;
    WriteLife(game, kRegion + 0x1100, layout);
    WriteLife(game, kRegion + 0x5100, layout);
    game.MakeUnreadable(kRegion + 0x3000, 0x1000);
    ScanStats stats;
    auto hits = ScanHeap(reader, ExpectedFor(layout), 8, &stats);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(stats.chunkFail, 1u);
    // Every 4 KiB piece but the unreadable one, and the 16-byte chunk that ends the region.
    EXPECT_EQ(stats.chunkOk, 256u);

    // A full list does not end the sweep: a better match found later takes the place of the
    // worst, and of equals the first found stays.
    hits = ScanHeap(reader, ExpectedFor(layout), 1, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].address, kRegion + 0x1100);
    LifeLayout tagged;
    tagged.ecs = true;
    WriteLife(game, kRegion + 0x9100, tagged);
    hits = ScanHeap(reader, ExpectedFor(layout), 1, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].address, kRegion + 0x9100);
    hits = ScanHeap(reader, ExpectedFor(layout), 2, nullptr);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].address, kRegion + 0x9100);
    EXPECT_EQ(hits[1].address, kRegion + 0x1100);

    stats = ScanStats{};
    EXPECT_TRUE(ScanHeap(reader, ExpectedFor(layout), 0, &stats).empty());
    EXPECT_EQ(stats.regions + stats.chunkOk + stats.chunkFail, 0u);
}

TEST_F(MemoryScanTest, ScanCurMaxPairRules) {
    game.AddRegion(kRegion, kChunk + 0x1000);
    WritePair(game, kRegion + 0x10, 30, 30);
    WritePair(game, kRegion + 0x20, 0, 30);
    WritePair(game, kRegion + 0x30, 61, 30);
    WritePair(game, kRegion + kChunk - 8, 60, 30);  // the pair both chunks read
    ScanStats stats;
    auto hits = ScanCurMaxPair(reader, 0xFFFFFFFF, 30, 64, &stats);
    // (0, 30) at +0xC: the word before a full pair and its current value form a pair too.
    const uint64_t expected[] = {kRegion + 0xC, kRegion + 0x10, kRegion + 0x20, kRegion + kChunk - 8};
    ASSERT_EQ(hits.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(hits[i].address, expected[i]);
    EXPECT_EQ(hits[1].cur, 30u);
    EXPECT_EQ(hits[2].cur, 0u);
    EXPECT_EQ(stats.wordHits, 6u);  // the seam pair is seen by both chunks
    EXPECT_EQ(stats.chunkOk, 2u);

    hits = ScanCurMaxPair(reader, 61, 30, 64, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].address, kRegion + 0x30);

    EXPECT_EQ(ScanCurMaxPair(reader, 0xFFFFFFFF, 30, 1, nullptr).size(), 1u);
    const uint64_t reads = game.readCalls;
    EXPECT_TRUE(ScanCurMaxPair(reader, 5, 0, 64, nullptr).empty());
    EXPECT_EQ(game.readCalls, reads);
}

}  // namespace
