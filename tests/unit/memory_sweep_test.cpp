#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake/fake_process.h"
#include "scan/memory_sweep.h"

namespace {

using Events = std::vector<std::string>;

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
            reader, 4,
            [](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
                out.Reserve(length / 4);
                for (size_t i = 0; i + 4 <= length; i += 4) {
                    uint32_t w;
                    std::memcpy(&w, data + i, 4);
                    if (w == 77) out.Add(i, w);
                }
                return out.count != 0;
            },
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

}  // namespace
