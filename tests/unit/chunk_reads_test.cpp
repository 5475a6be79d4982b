#include "scan/chunk_reads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "fake/fake_process.h"

namespace {

using Stretches = std::vector<std::pair<uint64_t, uint64_t>>;  // (offset, length)

TEST(ChunkLayoutTest, WhereTheChunksOfAStretchLie) {
    const struct {
        const char* name;
        uint64_t size;
        ChunkLayout layout;
        Stretches chunks;
    } cases[] = {
        {"side by side, the last short",
         0x280000,
         {kSweepChunk, 0, 4},
         {{0, 0x100000}, {0x100000, 0x100000}, {0x200000, 0x80000}}},
        {"a tail shorter than a match is left", 0x100002, {kSweepChunk, 0, 4}, {{0, 0x100000}}},
        {"a stretch shorter than a match has none", 3, {kSweepChunk, 0, 4}, {}},
        {"overlapping: a chunk of just the overlap ends the stretch",
         0x100000,
         {kSweepChunk, 16, 16},
         {{0, 0x100000}, {0xFFFF0, 16}}},
        {"overlapping, two chunks and a tail",
         0x200000,
         {kSweepChunk, 16, 16},
         {{0, 0x100000}, {0xFFFF0, 0x100000}, {0x1FFFE0, 32}}},
        {"one page", 0x1000, {kSweepChunk, 8, 8}, {{0, 0x1000}}},
        {"small chunks overlapping by a pair",
         0x20000,
         {0x10000, 8, 8},
         {{0, 0x10000}, {0xFFF8, 0x10000}, {0x1FFF0, 16}}},
    };
    for (const auto& c : cases) {
        Stretches seen;
        EXPECT_TRUE(ForEachChunkOf(c.size, c.layout, [&](uint64_t offset, size_t length) {
            seen.emplace_back(offset, length);
            return true;
        }));
        EXPECT_EQ(seen, c.chunks) << c.name;
    }
    size_t calls = 0;
    EXPECT_FALSE(ForEachChunkOf(0x280000, 4, [&](uint64_t, size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u) << "false from the callback ends the walk";
}

class ChunkReadTest : public testing::Test {
protected:
    static constexpr uint64_t kBase = 0x500000;

    void SetUp() override {
        game.pid = 3;
        reader.Attach(3);
        game.AddRegion(kBase, 0x10000);
        for (uint64_t a = kBase; a < kBase + 0x10000; a += 4) game.Write<uint32_t>(a, static_cast<uint32_t>(a));
    }

    // The stretches the chunk [address, address + length) hands over, each checked against
    // the game's bytes; whether it read whole.
    bool Read(uint64_t address, size_t length, ChunkFallback fallback, Stretches& seen) {
        std::vector<uint8_t> buffer(length);
        const bool whole = ReadChunk(reader, address, buffer.data(), length, fallback, [&](size_t offset, size_t n) {
            std::vector<uint8_t> expected(n);
            EXPECT_TRUE(game.Read(address + offset, expected.data(), n));
            EXPECT_EQ(std::memcmp(buffer.data() + offset, expected.data(), n), 0) << offset;
            seen.emplace_back(offset, n);
        });
        return whole;
    }

    FakeProcess game;
    FakeReader reader{game};
};

TEST_F(ChunkReadTest, AChunkThatReadsWholeHasNoFallback) {
    for (ChunkFallback fallback : {ChunkFallback::None, ChunkFallback::Pieces, ChunkFallback::Pages}) {
        Stretches seen;
        EXPECT_TRUE(Read(kBase + 0x10, 0x3000, fallback, seen));
        EXPECT_TRUE(seen.empty());
    }
}

// A chunk starting 0x10 into a page, with the third page it touches unreadable: the pieces
// counted from its start that touch that page fail, as do the pages themselves.
TEST_F(ChunkReadTest, TheFallbacksCoverAFailedChunk) {
    game.MakeUnreadable(kBase + 0x2000, 0x1000);
    const uint64_t chunk = kBase + 0x10;
    const size_t length = 0x5000;
    const struct {
        ChunkFallback fallback;
        Stretches read;
    } cases[] = {
        {ChunkFallback::None, {}},
        // Pieces alone: [0x10, 0x1010) and [0x1010, 0x2010) ... the second and third touch the page.
        {ChunkFallback::Pieces, {{0, 0x1000}, {0x3000, 0x1000}, {0x4000, 0x1000}}},
        // Pages: the first short page and the next make one run, the pages after another,
        // up to the chunk's end in the middle of a page.
        {ChunkFallback::Pages, {{0, 0x1FF0}, {0x2FF0, 0x2010}}},
    };
    for (const auto& c : cases) {
        Stretches seen;
        EXPECT_FALSE(Read(chunk, length, c.fallback, seen));
        EXPECT_EQ(seen, c.read) << static_cast<int>(c.fallback);
    }
}

TEST_F(ChunkReadTest, PiecesBeyondTheRegionFail) {
    // The chunk runs 0x800 bytes past the region's end: only its last piece fails.
    Stretches seen;
    EXPECT_FALSE(Read(kBase + 0xD800, 0x3000, ChunkFallback::Pieces, seen));
    EXPECT_EQ(seen, (Stretches{{0, 0x1000}, {0x1000, 0x1000}}));
    seen.clear();
    EXPECT_FALSE(Read(kBase + 0xD800, 0x3000, ChunkFallback::Pages, seen));
    EXPECT_EQ(seen, (Stretches{{0, 0x2800}}));
}

}  // namespace
