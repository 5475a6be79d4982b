#include "scan/sweep_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "scan/reading_threads.h"
#include "support/progress.h"

namespace {

// Chunks and marks listed ahead of the consumer at most; each holds at most a chunk's
// worth of offsets and values.
constexpr uint64_t kInFlight = 16;

// One listed chunk or mark, from listing until it has been consumed.
struct ListedChunk {
    IMemoryReader* reader = nullptr;  // null: a mark
    uint64_t address = 0;
    size_t length = 0;
    RegionInfo region;
    bool ready = false;  // read and filtered (a mark is ready when listed)
    ChunkMatches matches;
    // What the fallback of a chunk that failed read: the first pieceCount (the vector only
    // grows, so that its matches keep their room from chunk to chunk).
    std::vector<ChunkMatches> pieces;
    size_t pieceCount = 0;

    ChunkMatches& NextPiece() {
        if (pieceCount == pieces.size()) pieces.emplace_back();
        return pieces[pieceCount++];
    }
};

}  // namespace

struct PipelineState {
    const SweepPipeline::Filter* filter = nullptr;
    const SweepPipeline::Consumer* consume = nullptr;
    ChunkReading reading;
    // Who consumes: with several reading threads, whichever of them finishes the oldest
    // entry (nobody then waits to be woken for each chunk); with one, the caller, so that
    // reading and consuming go on side by side.
    bool readersConsume = false;
    ListedChunk entries[kInFlight];  // entry of sequence number s: entries[s % kInFlight]

    std::mutex mutex;
    std::condition_variable progress;     // the caller waits for room, ready entries or the end
    std::condition_variable chunkListed;  // the reading threads wait for it
    uint64_t listed = 0;                  // sequence numbers handed out
    uint64_t taken = 0;                   // chunks taken by a reading thread (marks are skipped)
    uint64_t consumed = 0;                // entries consumed
    bool consuming = false;               // a thread is consuming
    bool produced = false;                // the producer has returned
    bool stopped = false;                 // the consumer wants no more

    // Consumes the ready entries in order, unless another thread is at it (it will take
    // these too). Called with the lock held.
    void Drain(std::unique_lock<std::mutex>& lock) {
        if (consuming) return;
        consuming = true;
        while (!stopped && consumed < listed && entries[consumed % kInFlight].ready) {
            ListedChunk& entry = entries[consumed % kInFlight];
            lock.unlock();
            const bool more = Consume(entry);
            lock.lock();
            ++consumed;
            // A full list waits until half of it is free: one wake-up for many chunks.
            if (listed - consumed == kInFlight / 2) progress.notify_one();
            if (!more) {
                stopped = true;
                chunkListed.notify_all();
            }
        }
        consuming = false;
        if (stopped || (produced && consumed == listed)) progress.notify_one();
    }

    // Hands a mark, or a chunk and the pieces of its fallback, to the consumer; false once
    // it wants no more. A chunk handed over counts for the progress line, with what the
    // consumer has made of it.
    bool Consume(const ListedChunk& entry) {
        if (!entry.reader) return (*consume)(nullptr, entry.region);
        const auto shown = [&](const ChunkMatches& part) { return reading.everyRead || part.found; };
        bool more = !shown(entry.matches) || (*consume)(&entry.matches, entry.region);
        for (size_t k = 0; more && k < entry.pieceCount; ++k)
            more = !shown(entry.pieces[k]) || (*consume)(&entry.pieces[k], entry.region);
        AdvanceProgress(entry.length);
        return more;
    }

    // Consumes what is ready where the caller consumes; false once nothing more may be
    // listed (the consumer has stopped).
    bool Settle(std::unique_lock<std::mutex>& lock) {
        if (!readersConsume) Drain(lock);
        return !stopped;
    }

    // Waits for room and lists one entry; false once the consumer has stopped.
    bool List(IMemoryReader* reader, uint64_t address, size_t length, const RegionInfo& region) {
        std::unique_lock<std::mutex> lock(mutex);
        while (Settle(lock) && listed - consumed == kInFlight) progress.wait(lock);
        if (stopped) return false;
        ListedChunk& entry = entries[listed % kInFlight];
        entry.reader = reader;
        entry.address = address;
        entry.length = length;
        entry.region = region;
        entry.ready = reader == nullptr;
        ++listed;
        if (reader)
            chunkListed.notify_one();
        else
            Drain(lock);
        return !stopped;
    }

    // After the producer: consumes or waits until every entry is consumed or the consumer
    // has stopped.
    void Finish() {
        std::unique_lock<std::mutex> lock(mutex);
        produced = true;
        chunkListed.notify_all();
        Drain(lock);
        while (Settle(lock) && (consuming || consumed < listed)) progress.wait(lock);
        progress.wait(lock, [&] { return !consuming; });
    }

    // The next listed chunk for a reading thread to take, or null when there is none left.
    ListedChunk* Take(std::unique_lock<std::mutex>& lock) {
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

    // Reads one chunk into `buffer` and filters it whole, or else each piece its fallback reads.
    void ReadAndFilter(ListedChunk& entry, uint8_t* buffer) {
        const auto filterInto = [&](ChunkMatches& out, ChunkRead read, size_t offset, size_t length) {
            out.address = entry.address + offset;
            out.read = read;
            out.count = 0;
            out.found = read != ChunkRead::Failed && (*filter)(out.address, buffer + offset, length, out);
        };
        entry.pieceCount = 0;
        const bool whole = ReadChunk(
            *entry.reader, entry.address, buffer, entry.length, reading.fallback,
            [&](size_t offset, size_t length) { filterInto(entry.NextPiece(), ChunkRead::Piece, offset, length); });
        filterInto(entry.matches, whole ? ChunkRead::Whole : ChunkRead::Failed, 0, entry.length);
    }

    // Reads and filters chunks until none is left.
    void ReadChunks() {
        std::vector<uint8_t> buffer(kSweepChunk);
        std::unique_lock<std::mutex> lock(mutex);
        while (ListedChunk* entry = Take(lock)) {
            lock.unlock();
            ReadAndFilter(*entry, buffer.data());
            lock.lock();
            entry->ready = true;
            if (readersConsume)
                Drain(lock);
            else if (entry == &entries[consumed % kInFlight])
                progress.notify_one();
        }
    }
};

bool SweepPipeline::ChunkLister::Chunk(IMemoryReader& reader, uint64_t address, size_t length) {
    return state.List(&reader, address, length, {});
}

bool SweepPipeline::ChunkLister::Mark(const RegionInfo& region) { return state.List(nullptr, 0, 0, region); }

void SweepPipeline::Run(const Producer& produce, const Filter& filter, const Consumer& consume,
                        const ChunkReading& reading) {
    PipelineState shared;
    shared.filter = &filter;
    shared.consume = &consume;
    shared.reading = reading;
    const unsigned readingThreads = ReadingThreads();
    shared.readersConsume = readingThreads > 1;
    std::vector<std::thread> readers;
    for (unsigned i = 0; i < readingThreads; ++i) readers.emplace_back([&] { shared.ReadChunks(); });
    ChunkLister lister(shared);
    produce(lister);
    shared.Finish();
    for (std::thread& reader : readers) reader.join();
}
