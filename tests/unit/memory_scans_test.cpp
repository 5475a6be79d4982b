#include "vitals/memory_scans.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "life_component_fixture.h"
#include "scan/reading_threads.h"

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

// A chunk that does not start on a page (the second, 8 bytes before 1 MiB) fails on one
// page: its 4 KiB pieces, counted from its start, are read and looked at one by one, and
// the two that touch the page are lost whole.
TEST_F(MemoryScanTest, AFailedChunkIsCoveredInPiecesFromItsStart) {
    game.AddRegion(kRegion, 2 * kChunk);
    game.MakeUnreadable(kRegion + 0x180000, 0x1000);
    const uint64_t inFirstPiece = kRegion + kChunk - 4;  // its maximum lies past the first chunk
    const uint64_t acrossPieces = kRegion + 0x100FF4;    // pieces meet at 0x100FF8
    const uint64_t inLostPiece = kRegion + 0x17FFF8;     // readable, but in a piece that is not
    const uint64_t afterLost = kRegion + 0x1820F8;
    for (uint64_t at : {inFirstPiece, acrossPieces, inLostPiece, afterLost}) WritePair(game, at, 7, 30);
    ScanStats stats;
    const auto pairs = ScanCurMaxPair(reader, 0xFFFFFFFF, 30, 64, &stats);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].address, inFirstPiece);
    EXPECT_EQ(pairs[1].address, afterLost);
    EXPECT_EQ(stats.regions, 1u);
    EXPECT_EQ(stats.chunkFail, 1u);
    EXPECT_EQ(stats.chunkOk, 256u);  // the first chunk, 254 pieces, the 16 bytes that end the region
    EXPECT_EQ(stats.wordHits, 2u);   // a piece's first word is no pair's maximum

    // Its ES words lie in the piece after a lost one (pieces start 16 bytes below 1 MiB here);
    // the component starts in the lost piece and is read through the reader.
    LifeLayout layout;
    const uint64_t life = kRegion + 0x181FF8 - 12;
    WriteLife(game, life, layout);
    stats = ScanStats{};
    const auto lives = ScanHeap(reader, ExpectedFor(layout), 8, &stats);
    ASSERT_EQ(lives.size(), 1u);
    EXPECT_EQ(lives[0].address, life);
    EXPECT_EQ(stats.chunkFail, 1u);
    EXPECT_EQ(stats.chunkOk, 256u);
    EXPECT_EQ(stats.wordHits, 2u);
    EXPECT_EQ(stats.candidates, 6u);
}

// Holds the read at `held` until the read at `until` is done: the reading threads have read
// past where the sweep will stop by the time it gets there.
class HoldingReader final : public IMemoryReader {
public:
    HoldingReader(IMemoryReader& game, uint64_t heldAt, uint64_t untilAt) : inner(game), held(heldAt), until(untilAt) {
        pid = game.pid;
    }
    const char* Name() const override { return "Holding"; }
    bool Attach(uint32_t) override { return true; }
    void Detach() override {}
    bool Read(uint64_t address, void* buffer, size_t size) override {
        if (address == held) {
            std::unique_lock<std::mutex> lock(mutex);
            untilRead.wait(lock, [&] { return released; });
        }
        const bool ok = inner.Read(address, buffer, size);
        if (address == until) {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            untilRead.notify_all();
        }
        return ok;
    }
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return inner.ForEachReadableRegion(visit); }
    bool QueryRegion(uint64_t address, RegionInfo& out) override { return inner.QueryRegion(address, out); }

private:
    IMemoryReader& inner;
    const uint64_t held, until;
    std::mutex mutex;
    std::condition_variable untilRead;
    bool released = false;
};

// Three pairs in each of four chunks (the chunks overlap by 8 bytes); the first chunk is read
// only after the fourth, so the chunks behind the stop are in hand when it comes.
TEST_F(MemoryScanTest, ScanCurMaxPairCountsNothingReadAfterItsListFilled) {
    if (ReadingThreads() < 2) GTEST_SKIP() << "needs two reading threads";
    std::vector<uint64_t> pairs;
    for (uint64_t chunk = 0; chunk < 4; ++chunk)
        for (uint64_t k = 1; k <= 3; ++k) pairs.push_back(kRegion + chunk * kChunk + k * 0x1000);
    const uint64_t fourthChunk = kRegion + 3 * (kChunk - 8);
    const struct {
        const char* name;
        uint64_t unreadable;  // a page that fails the second chunk; 0: none
        uint64_t maxHits;
        ScanStats stats;
    } cases[] = {
        {"full in the second chunk", 0, 5, {1, 2, 0, 5, 0}},
        // The second chunk's pieces start 8 bytes below 1 MiB; the third holds the fifth pair.
        {"full in a piece of the second", kRegion + 0x150000, 5, {1, 1 + 3, 1, 5, 0}},
        {"never full", kRegion + 0x150000, 64, {1, 1 + 254 + 3, 1, 12, 0}},
    };
    for (const auto& c : cases) {
        FakeProcess held;
        held.pid = 7;
        held.AddRegion(kRegion, 4 * kChunk);
        for (uint64_t at : pairs) WritePair(held, at, 7, 30);
        if (c.unreadable) held.MakeUnreadable(c.unreadable, 0x1000);
        FakeReader fake(held);
        HoldingReader holding(fake, kRegion, fourthChunk);
        ScanStats stats;
        const auto hits = ScanCurMaxPair(holding, 7, 30, c.maxHits, &stats);
        ASSERT_EQ(hits.size(), std::min<uint64_t>(c.maxHits, pairs.size())) << c.name;
        for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].address, pairs[i]) << c.name;
        EXPECT_EQ(stats.regions, c.stats.regions) << c.name;
        EXPECT_EQ(stats.chunkOk, c.stats.chunkOk) << c.name;
        EXPECT_EQ(stats.chunkFail, c.stats.chunkFail) << c.name;
        EXPECT_EQ(stats.wordHits, c.stats.wordHits) << c.name;
    }
}

}  // namespace
