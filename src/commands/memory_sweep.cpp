#include "commands/memory_sweep.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Filtered chunks queued at most; each holds at most a chunk's worth of offsets and values.
constexpr size_t kInFlight = 8;

struct Queued {
    size_t slot = SIZE_MAX;  // SIZE_MAX: a mark
    RegionInfo region;
};

struct Shared {
    const SweepPipeline::Filter* filter = nullptr;
    std::vector<uint8_t> chunk;  // the helper's read buffer
    std::vector<ChunkMatches> slots;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<size_t> free;
    std::deque<Queued> queue;
    bool produced = false;  // the producer has returned
    bool stopped = false;   // the consumer wants no more
};

}  // namespace

bool SweepPipeline::Feed::Chunk(IMemoryReader& reader, uint64_t address, size_t length) {
    auto& shared = *static_cast<Shared*>(state);
    if (!reader.Read(address, shared.chunk.data(), length)) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        return !shared.stopped;
    }
    size_t slot = 0;
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.stopped || !shared.free.empty(); });
        if (shared.stopped) return false;
        slot = shared.free.back();
        shared.free.pop_back();
    }
    ChunkMatches& matches = shared.slots[slot];
    matches.address = address;
    matches.count = 0;
    const bool found = (*shared.filter)(address, shared.chunk.data(), length, matches);
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!found) {
        shared.free.push_back(slot);
    } else {
        shared.queue.push_back({slot, {}});
        shared.changed.notify_all();
    }
    return !shared.stopped;
}

bool SweepPipeline::Feed::Mark(const RegionInfo& region) {
    auto& shared = *static_cast<Shared*>(state);
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.queue.push_back({SIZE_MAX, region});
    shared.changed.notify_all();
    return !shared.stopped;
}

void SweepPipeline::Run(const Producer& produce, const Filter& filter, const Consumer& consume) {
    Shared shared;
    shared.filter = &filter;
    shared.chunk.resize(kSweepChunk);
    shared.slots.resize(kInFlight);
    for (size_t i = 0; i < kInFlight; ++i) shared.free.push_back(i);
    std::thread helper([&] {
        Feed feed(&shared);
        produce(feed);
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.produced = true;
        shared.changed.notify_all();
    });
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.produced || !shared.queue.empty(); });
            if (shared.queue.empty()) break;
            next = shared.queue.front();
            shared.queue.pop_front();
        }
        const bool isMark = next.slot == SIZE_MAX;
        const bool more = consume(isMark ? nullptr : &shared.slots[next.slot], next.region);
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!isMark) shared.free.push_back(next.slot);
        if (!more) shared.stopped = true;
        shared.changed.notify_all();
        if (!more) break;
    }
    helper.join();
}
