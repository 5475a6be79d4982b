#include "commands/memory_sweep.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/reading_threads.h"

namespace {

// Chunks and marks listed ahead of the consumer at most; each holds at most a chunk's
// worth of offsets and values.
constexpr uint64_t kInFlight = 16;

// One listed chunk or mark, from listing until the consumer is done with it.
struct Entry {
    IMemoryReader* reader = nullptr;  // null: a mark
    uint64_t address = 0;
    size_t length = 0;
    RegionInfo region;
    bool ready = false;  // read and filtered (a mark is ready when listed)
    bool found = false;  // read, and the filter handed something over
    ChunkMatches matches;
};

struct Shared {
    const SweepPipeline::Filter* filter = nullptr;
    Entry entries[kInFlight];  // entry of sequence number s: entries[s % kInFlight]

    std::mutex mutex;
    std::condition_variable roomMade;   // the producer waits for it
    std::condition_variable chunkListed;  // the reading threads wait for it
    std::condition_variable entryReady;  // the consumer waits for it
    uint64_t listed = 0;    // sequence numbers handed out
    uint64_t taken = 0;     // chunks taken by a reading thread (marks are skipped)
    uint64_t consumed = 0;  // entries the consumer is done with
    bool produced = false;  // the producer has returned
    bool stopped = false;   // the consumer wants no more

    // Waits for room and lists one entry; false once the consumer has stopped.
    bool List(IMemoryReader* reader, uint64_t address, size_t length, const RegionInfo& region) {
        std::unique_lock<std::mutex> lock(mutex);
        // A full list waits until half of it is free: one wake-up for many chunks.
        if (listed - consumed == kInFlight)
            roomMade.wait(lock, [&] { return stopped || listed - consumed <= kInFlight / 2; });
        if (stopped) return false;
        Entry& entry = entries[listed % kInFlight];
        entry.reader = reader;
        entry.address = address;
        entry.length = length;
        entry.region = region;
        entry.ready = reader == nullptr;
        entry.found = false;
        ++listed;
        if (reader) chunkListed.notify_one();
        else entryReady.notify_one();
        return true;
    }

    // The next listed chunk for a reading thread to take, or null when there is none left.
    Entry* Take(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            chunkListed.wait(lock, [&] { return stopped || produced || taken < listed; });
            // The consumer may be past marks no reading thread has looked at; their entries
            // may hold later chunks by now.
            taken = std::max(taken, consumed);
            while (taken < listed && !entries[taken % kInFlight].reader) ++taken;  // marks
            if (stopped) return nullptr;
            if (taken < listed) return &entries[taken++ % kInFlight];
            if (produced) return nullptr;
        }
    }

    // Reads and filters chunks until none is left.
    void ReadChunks() {
        std::vector<uint8_t> buffer(kSweepChunk);
        std::unique_lock<std::mutex> lock(mutex);
        while (Entry* entry = Take(lock)) {
            lock.unlock();
            bool found = false;
            if (entry->reader->Read(entry->address, buffer.data(), entry->length)) {
                entry->matches.address = entry->address;
                entry->matches.count = 0;
                found = (*filter)(entry->address, buffer.data(), entry->length, entry->matches);
            }
            lock.lock();
            entry->found = found;
            entry->ready = true;
            // The consumer waits for the oldest entry only.
            if (entry == &entries[consumed % kInFlight]) entryReady.notify_one();
        }
    }
};

}  // namespace

bool SweepPipeline::Feed::Chunk(IMemoryReader& reader, uint64_t address, size_t length) {
    return static_cast<Shared*>(state)->List(&reader, address, length, {});
}

bool SweepPipeline::Feed::Mark(const RegionInfo& region) {
    return static_cast<Shared*>(state)->List(nullptr, 0, 0, region);
}

void SweepPipeline::Run(const Producer& produce, const Filter& filter, const Consumer& consume) {
    Shared shared;
    shared.filter = &filter;
    std::thread producer([&] {
        Feed feed(&shared);
        produce(feed);
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.produced = true;
        shared.chunkListed.notify_all();
        shared.entryReady.notify_one();
    });
    std::vector<std::thread> readers;
    for (unsigned i = 0; i < ReadingThreads(); ++i) readers.emplace_back([&] { shared.ReadChunks(); });
    for (;;) {
        Entry* entry = nullptr;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.entryReady.wait(lock, [&] {
                return (shared.consumed < shared.listed && shared.entries[shared.consumed % kInFlight].ready) ||
                       (shared.produced && shared.consumed == shared.listed);
            });
            if (shared.consumed == shared.listed) break;
            entry = &shared.entries[shared.consumed % kInFlight];
        }
        bool more = true;
        if (!entry->reader) more = consume(nullptr, entry->region);
        else if (entry->found) more = consume(&entry->matches, entry->region);
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.consumed;
        if (shared.listed - shared.consumed == kInFlight / 2) shared.roomMade.notify_one();
        if (!more) {
            shared.stopped = true;
            shared.roomMade.notify_one();
            shared.chunkListed.notify_all();
            break;
        }
    }
    producer.join();
    for (std::thread& reader : readers) reader.join();
}
