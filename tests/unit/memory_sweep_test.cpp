#include "scan/memory_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/regions.h"
#include "fake/fake_process.h"

namespace {

using Events = std::vector<std::string>;

// The pipeline's filter in these tests: the offsets of the words equal to 77.
bool WordsOf77(uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
    out.Reserve(length / 4);
    for (size_t i = 0; i + 4 <= length; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        if (w == 77) out.Add(i, w);
    }
    return out.count != 0;
}

class SweepPipelineTest : public testing::Test {
protected:
    void SetUp() override {
        game.pid = 9;
        reader.Attach(9);
        // Regions of one page to several chunks, an unreadable chunk, a skipped region.
        const uint64_t sizes[] = {0x1000, 0x100000, 0x280000, 0x3000, 0x200000};
        uint64_t base = 0x100000;
        for (uint64_t size : sizes) {
            game.AddRegion(base, size);
            for (uint64_t a = base; a < base + size; a += 0x7FC) game.Write<uint32_t>(a, 77);
            base += 0x1000000;
        }
        game.MakeUnreadable(0x1100000 + 0x100000, 0x1000);
        game.AddRegion(0x9000000, 0x1000, kPageNoAccess);
    }

    // What the plain sweep sees: per chunk the offsets of the words equal to 77, per region an end.
    Events Plain() {
        Events events;
        std::vector<uint8_t> buffer;
        ForEachSweepRegion(reader, [&](const RegionInfo& region) {
            ReadRegionInChunks(reader, region.baseAddress, region.regionSize, 4, buffer,
                               [&](uint64_t address, const uint8_t* data, size_t length) {
                                   for (size_t i = 0; i + 4 <= length; i += 4) {
                                       uint32_t w;
                                       std::memcpy(&w, data + i, 4);
                                       if (w == 77) events.push_back(std::to_string(address + i));
                                   }
                               });
            events.push_back("end " + std::to_string(region.baseAddress));
            return true;
        });
        return events;
    }

    // The same through the pipeline, stopping after `stopAfter` region ends.
    Events Piped(size_t stopAfter) {
        Events events;
        size_t ends = 0;
        SweepChunks(
            reader, 4, WordsOf77,
            [&](const ChunkMatches& matches) {
                for (size_t k = 0; k < matches.count; ++k)
                    events.push_back(std::to_string(matches.address + matches.offsets[k]));
            },
            [&](const RegionInfo& region) {
                events.push_back("end " + std::to_string(region.baseAddress));
                return ++ends < stopAfter;
            });
        return events;
    }

    FakeProcess game;
    FakeReader reader{game};
};

// Both ways of consuming: on the reading threads (several of them) and on the caller (one
// reading thread, where concurrent reads gain nothing).
const bool kConsumers[] = {true, false};

TEST_F(SweepPipelineTest, SameEventsInTheSameOrderAsThePlainSweep) {
    const Events plain = Plain();
    ASSERT_EQ(std::count_if(plain.begin(), plain.end(), [](const std::string& e) { return e.starts_with("end"); }), 5);
    for (bool concurrent : kConsumers) {
        Fake().concurrentReads = concurrent;
        EXPECT_EQ(Piped(99), plain) << concurrent;
    }
    Fake().concurrentReads = true;
}

TEST_F(SweepPipelineTest, AConsumerThatStopsSeesNothingAfterwards) {
    const Events plain = Plain();
    for (bool concurrent : kConsumers) {
        Fake().concurrentReads = concurrent;
        for (size_t stop : {1, 2, 4}) {
            Events expected;
            size_t ends = 0;
            for (const std::string& e : plain) {
                expected.push_back(e);
                if (e.starts_with("end") && ++ends == stop) break;
            }
            EXPECT_EQ(Piped(stop), expected) << stop << " " << concurrent;
        }
    }
    Fake().concurrentReads = true;
}

// The parameters of the one engine on a small region: chunks of two pages, the second of
// them failing on its last page, and words of 77 by one chunk seam and one page seam.
class SweepEveryReadTest : public testing::Test {
protected:
    static constexpr uint64_t kBase = 0x700000;

    void SetUp() override {
        game.pid = 9;
        reader.Attach(9);
        game.AddRegion(kBase, 0x5000);
        game.AddRegion(kBase + 0x10000, 0x1000, kPageNoAccess);
        for (uint64_t at : {0x10, 0x1FFC, 0x2FFC, 0x3004, 0x4FFC}) game.Write<uint32_t>(kBase + at, 77);
        game.MakeUnreadable(kBase + 0x3000, 0x1000);
    }

    // "region", then per chunk or piece how it was read, its address from the region's
    // base and the offsets of the words found.
    Events Run(const ChunkLayout& layout, ChunkFallback fallback, size_t stopAfter = 99) {
        Events events;
        SweepEveryRead(
            reader, layout, fallback, WordsOf77,
            [&](const RegionInfo& region) {
                events.push_back("region " + std::to_string(region.baseAddress - kBase));
                return true;
            },
            [&](const ChunkMatches& part) {
                static const char* const kReads[] = {"whole", "failed", "piece"};
                std::string event =
                    std::string(kReads[static_cast<int>(part.read)]) + " " + std::to_string(part.address - kBase);
                for (size_t k = 0; k < part.count; ++k) event.append(" ").append(std::to_string(part.offsets[k]));
                events.push_back(event);
                return events.size() < stopAfter;
            });
        return events;
    }

    FakeProcess game;
    FakeReader reader{game};
};

TEST_F(SweepEveryReadTest, EveryChunkAndPieceInSweepOrder) {
    const struct {
        const char* name;
        ChunkLayout layout;
        ChunkFallback fallback;
        Events events;
    } cases[] = {
        {"side by side, a failed chunk given up",
         {0x2000, 0, 4},
         ChunkFallback::None,
         {"region 0", "whole 0 16 8188", "failed 8192", "whole 16384 4092"}},
        // The word at 0x2FFC lies in the first piece; 0x3004 in the unreadable one.
        {"side by side, pieces",
         {0x2000, 0, 4},
         ChunkFallback::Pieces,
         {"region 0", "whole 0 16 8188", "failed 8192", "piece 8192 4092", "whole 16384 4092"}},
        // Overlapping by 8: the chunks start at 0, 0x1FF8 and 0x3FF0, and both later ones touch
        // the unreadable page. Pieces alone miss the word at 0x2FFC (its piece touches that
        // page); runs of pages find it.
        {"overlapping, pieces",
         {0x2000, 8, 8},
         ChunkFallback::Pieces,
         {"region 0", "whole 0 16 8188", "failed 8184", "piece 8184 4", "failed 16368", "piece 20464 12"}},
        {"overlapping, pages",
         {0x2000, 8, 8},
         ChunkFallback::Pages,
         {"region 0", "whole 0 16 8188", "failed 8184", "piece 8184 4 4100", "failed 16368", "piece 16384 4092"}},
    };
    for (bool concurrent : kConsumers) {
        Fake().concurrentReads = concurrent;
        for (const auto& c : cases) EXPECT_EQ(Run(c.layout, c.fallback), c.events) << c.name << " " << concurrent;
    }
    Fake().concurrentReads = true;
}

TEST_F(SweepEveryReadTest, AConsumerThatStopsInAFallbackSeesNoLaterPiece) {
    for (bool concurrent : kConsumers) {
        Fake().concurrentReads = concurrent;
        // One chunk, the whole region: its pieces after the second are read but not seen.
        EXPECT_EQ(Run({0x5000, 0, 4}, ChunkFallback::Pieces, 4),
                  (Events{"region 0", "failed 0", "piece 0 16", "piece 4096 4092"}))
            << concurrent;
    }
    Fake().concurrentReads = true;
}

// Without everyRead a fallback's pieces reach the consumer only where the filter found
// something, as whole chunks do.
TEST_F(SweepEveryReadTest, PiecesWithMatchesOnlyUnlessEveryReadIsAsked) {
    game.Write<uint32_t>(kBase + 0x1FFC, 0);  // the second page holds no match now
    Events events;
    SweepPipeline::Run(
        [&](SweepPipeline::ChunkLister& lister) {
            ForEachSweepRegion(reader, [&](const RegionInfo& region) {
                return lister.Region(reader, region.baseAddress, region.regionSize, ChunkLayout{0x4000, 0, 4});
            });
        },
        WordsOf77,
        [&](const ChunkMatches* part, const RegionInfo&) {
            events.push_back(std::to_string(static_cast<int>(part->read)) + " " +
                             std::to_string(part->address - kBase));
            return true;
        },
        {ChunkFallback::Pieces, false});
    // The first chunk fails: its pieces with a match (read 2), then the second chunk whole (0).
    EXPECT_EQ(events, (Events{"2 0", "2 8192", "0 16384"}));
}

}  // namespace
