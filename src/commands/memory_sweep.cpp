#include "commands/memory_sweep.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Chunks in flight: one being read, the rest waiting for the consumer or being looked at.
constexpr size_t kBuffers = 4;

struct Queued {
    bool isChunk = false;
    uint64_t address = 0;
    size_t length = 0;
    size_t buffer = 0;
    RegionInfo region;
};

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<size_t> free;
    std::deque<Queued> queue;
    bool produced = false;  // the producer has returned
    bool stopped = false;   // the consumer wants no more
};

}  // namespace

bool ReadAhead::Feed::Chunk(IMemoryReader& reader, uint64_t address, size_t length) {
    auto& shared = *static_cast<Shared*>(state);
    size_t buffer = 0;
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.stopped || !shared.free.empty(); });
        if (shared.stopped) return false;
        buffer = shared.free.back();
        shared.free.pop_back();
    }
    const bool read = reader.Read(address, shared.buffers[buffer].data(), length);
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (read) shared.queue.push_back({true, address, length, buffer, {}});
    else shared.free.push_back(buffer);
    shared.changed.notify_all();
    return !shared.stopped;
}

bool ReadAhead::Feed::Mark(const RegionInfo& region) {
    auto& shared = *static_cast<Shared*>(state);
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.queue.push_back({false, 0, 0, 0, region});
    shared.changed.notify_all();
    return !shared.stopped;
}

void ReadAhead::Run(const Producer& produce, const Consumer& consume) {
    Shared shared;
    shared.buffers.assign(kBuffers, std::vector<uint8_t>(kSweepChunk));
    for (size_t i = 0; i < kBuffers; ++i) shared.free.push_back(i);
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
        const Item item{next.isChunk, next.address, shared.buffers[next.buffer].data(), next.length, next.region};
        const bool more = consume(item);
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (next.isChunk) shared.free.push_back(next.buffer);
        if (!more) shared.stopped = true;
        shared.changed.notify_all();
        if (!more) break;
    }
    helper.join();
}
