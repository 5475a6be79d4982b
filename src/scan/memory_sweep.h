#pragma once
// The memory-wide sweep that the value scanners, the pointer pass and the vitals sweeps
// share: the regions of ForEachSweepRegion, read in chunks of at most 1 MiB.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/memory_reader.h"
#include "scan/chunk_reads.h"
#include "support/progress.h"

// Reads [base, base + size) in the chunks of ForEachChunkOf. A chunk that cannot be read
// is skipped. onChunk(address, data, length) sees each chunk read; `buffer` is resized once
// and reused.
template <typename OnChunk>
void ReadRegionInChunks(IMemoryReader& reader, uint64_t base, uint64_t size, uint64_t minLength,
                        std::vector<uint8_t>& buffer, OnChunk&& onChunk) {
    if (buffer.size() < kSweepChunk) buffer.resize(kSweepChunk);
    ForEachChunkOf(size, minLength, [&](uint64_t offset, size_t n) {
        if (reader.Read(base + offset, buffer.data(), n))
            onChunk(base + offset, static_cast<const uint8_t*>(buffer.data()), n);
        return true;
    });
}

// How the bytes behind a ChunkMatches were read.
enum class ChunkRead : uint8_t {
    Whole,   // the chunk, in one read
    Failed,  // the chunk did not read whole (what its fallback read follows as pieces)
    Piece,   // a piece or run of pages of a chunk that failed, read by its fallback
};

// What the reading thread of a pipelined sweep found in one chunk or piece: `count` match
// offsets from its address and, where the search keeps them, one value per offset, or a
// mask of matching words (word_search.h) where matches may fill the chunk, or records of
// the filter's own type. All of it is kept from chunk to chunk and never cleared: only
// what a filter wrote is read.
struct ChunkMatches {
    uint64_t address = 0;
    ChunkRead read = ChunkRead::Whole;  // set by the sweep
    bool found = false;                 // set by the sweep: what the filter returned
    size_t count = 0;
    std::unique_ptr<uint32_t[]> offsets;
    std::unique_ptr<uint64_t[]> values;
    std::vector<uint64_t> mask;
    std::any records;

    // The filter's records, where offsets and values do not say enough (the life components
    // a sweep matched, say): made on first use, then the same object from chunk to chunk.
    template <typename T>
    T& Records() {
        if (!std::any_cast<T>(&records)) records.emplace<T>();
        return *std::any_cast<T>(&records);
    }
    // The records of a chunk or piece whose filter made them.
    template <typename T>
    const T& Records() const {
        return *std::any_cast<T>(&records);
    }

    // Room for n offsets and values. Untouched room costs no memory.
    void Reserve(size_t n) {
        if (n <= room) return;
        offsets = std::make_unique_for_overwrite<uint32_t[]>(n);
        values = std::make_unique_for_overwrite<uint64_t[]>(n);
        room = n;
    }
    // Appends one match (within the room reserved).
    void Add(size_t offset, uint64_t value) {
        offsets[count] = static_cast<uint32_t>(offset);
        values[count++] = value;
    }

private:
    size_t room = 0;
};

// What a sweep does with a chunk beyond reading it whole and filtering it.
struct ChunkReading {
    // What covers a chunk that does not read whole; the filter sees each piece on its own.
    ChunkFallback fallback = ChunkFallback::None;
    // The consumer sees every chunk and piece, read or failed (ChunkMatches::read), with or
    // without matches; otherwise only those whose filter handed something over.
    bool everyRead = false;
};

// A sweep on several threads. The calling thread runs the producer, which walks the
// regions and lists the chunks to read; ReadingThreads() reading threads each take the next
// chunk, read it into a buffer of their own and, while the bytes are still in their cache,
// run the search (the filter) over them. What the filters kept is consumed strictly in
// sweep order, one entry at a time (the consumer does the rest: candidate lines, hit lists,
// counts, report lines): with several reading threads by whichever has just finished the
// oldest entry, with one by the calling thread. The filter runs on several threads at once
// and must not touch shared state; the consumer runs on one thread at a time, but not
// always the same one. Reading threads read ahead of the consumer: a consumer that stops
// never sees what they read after its stop. When the game exits mid-sweep, chunks read at
// about the same time may fail or succeed in either order: what is kept is still in sweep
// order.
class SweepPipeline {
public:
    // Fills `out` from one chunk or piece; false when there is nothing to hand over.
    using Filter = std::function<bool(uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out)>;

    class Feed {
    public:
        // Lists `length` (at most kSweepChunk) bytes at `address` to be read and filtered; a
        // failed read or a chunk without matches hands nothing over unless the sweep's
        // ChunkReading says so. False once the consumer has stopped.
        bool Chunk(IMemoryReader& reader, uint64_t address, size_t length);
        // The chunks of ForEachChunkOf for the region [base, base + size).
        bool Region(IMemoryReader& reader, uint64_t base, uint64_t size, const ChunkLayout& layout) {
            return ForEachChunkOf(size, layout,
                                  [&](uint64_t offset, size_t n) { return Chunk(reader, base + offset, n); });
        }
        bool Region(IMemoryReader& reader, uint64_t base, uint64_t size, uint64_t minLength) {
            return Region(reader, base, size, ChunkLayout{kSweepChunk, 0, minLength});
        }
        // Lists a mark carrying a region record (the end of a region for progress lines, or
        // its start for a count of regions).
        bool Mark(const RegionInfo& region);

    private:
        friend class SweepPipeline;
        explicit Feed(void* shared) : state(shared) {}
        void* state;
    };
    using Producer = std::function<void(Feed&)>;
    // Either matches (a chunk's or a piece's) or a mark's region. Returns false to stop the
    // sweep; the producer then stops at its next call.
    using Consumer = std::function<bool(const ChunkMatches* matches, const RegionInfo& mark)>;

    static void Run(const Producer& produce, const Filter& filter, const Consumer& consume,
                    const ChunkReading& reading = {});
};

// ForEachSweepRegion and ReadRegionInChunks as a pipeline: filter(address, data, length,
// out) on the reading threads; onMatches(matches) for every chunk with matches, then
// onRegionEnd(region) (false ends the sweep), one at a time in sweep order.
template <typename OnMatches, typename OnRegionEnd>
void SweepChunks(IMemoryReader& reader, uint64_t minLength, const SweepPipeline::Filter& filter,
                 OnMatches&& onMatches, OnRegionEnd&& onRegionEnd) {
    SweepPipeline::Run(
        [&](SweepPipeline::Feed& feed) {
            ForEachSweepRegion(reader, [&](const RegionInfo& region) {
                return feed.Region(reader, region.baseAddress, region.regionSize, minLength) && feed.Mark(region);
            });
        },
        filter,
        [&](const ChunkMatches* matches, const RegionInfo& mark) {
            if (!matches) return static_cast<bool>(onRegionEnd(mark));
            onMatches(*matches);
            return true;
        });
}

// The sweep that accounts for every read: the regions of ForEachSweepRegion in chunks laid
// out as `layout` says, a chunk that does not read whole covered again as `fallback` says.
// filter(address, data, length, out) on the reading threads; onRegion(region) before the
// region's chunks, onRead(part) for every chunk and piece (part.read: read whole, failed,
// or a piece its fallback read), one at a time in sweep order. Either returning false ends
// the sweep, and nothing read after that is seen.
template <typename OnRegion, typename OnRead>
void SweepEveryRead(IMemoryReader& reader, const ChunkLayout& layout, ChunkFallback fallback,
                    const SweepPipeline::Filter& filter, OnRegion&& onRegion, OnRead&& onRead) {
    SweepPipeline::Run(
        [&](SweepPipeline::Feed& feed) {
            ForEachSweepRegion(reader, [&](const RegionInfo& region) {
                return feed.Mark(region) && feed.Region(reader, region.baseAddress, region.regionSize, layout);
            });
        },
        filter,
        [&](const ChunkMatches* part, const RegionInfo& mark) {
            return static_cast<bool>(part ? onRead(*part) : onRegion(mark));
        },
        {fallback, true});
}

// The progress line of a memory-wide sweep (ForEachSweepRegion): its total is the bytes of
// the sweep's regions, walked only when the line is drawn at all; matches() the count so far.
ProgressLine SweepProgress(IMemoryReader& reader, ProgressLine::Count matches);

// How far the allocation-span walks of scan-float and ptrscan go (256 MiB).
inline constexpr uint64_t kMaxAllocationSpan = 0x10000000;

// The end of the consecutive regions that share the allocation base `allocationBase`,
// walked upward from that base; the region that first takes the span past `maxSpan` is
// the last one counted. A region that would not move the walk forward ends it.
inline uint64_t AllocationSpanEnd(IMemoryReader& reader, uint64_t allocationBase, uint64_t maxSpan) {
    uint64_t spanHi = allocationBase;
    RegionInfo part;
    while (reader.QueryRegion(spanHi, part) && part.allocationBase == allocationBase) {
        if (spanHi + part.regionSize <= spanHi) break;
        spanHi += part.regionSize;
        if (spanHi - allocationBase > maxSpan) break;
    }
    return spanHi;
}
