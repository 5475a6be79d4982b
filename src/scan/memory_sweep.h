#pragma once
// The memory-wide sweep that the value scanners and the pointer pass share: regions from
// 0x10000 upward, read in 1 MiB chunks through one reused buffer.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/memory_reader.h"

inline constexpr uint64_t kSweepChunk = 0x100000;

// The regions a memory-wide sweep reads: readable (IsReadableRegion) and at most
// 512 MiB. onRegion(const RegionInfo&) returns false to end the sweep.
template <typename OnRegion>
void ForEachSweepRegion(IMemoryReader& reader, OnRegion&& onRegion) {
    ForEachRegionFrom(reader, kSweepStart, [&](const RegionInfo& region) {
        if (!IsReadableRegion(region) || region.regionSize > kMaxScanRegion) return true;
        return onRegion(region);
    });
}

// Calls onChunk(offset, length) for the chunks of a region of `size` bytes: offsets 0,
// 1 MiB, ... while offset + minLength <= size; the last chunk has the exact remaining length.
template <typename OnChunk>
bool ForEachChunkOf(uint64_t size, uint64_t minLength, OnChunk&& onChunk) {
    for (uint64_t offset = 0; offset + minLength <= size && offset < size; offset += kSweepChunk)
        if (!onChunk(offset, static_cast<size_t>(std::min(kSweepChunk, size - offset)))) return false;
    return true;
}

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

// What the reading thread of a pipelined sweep found in one chunk: `count` match offsets
// from the chunk's address and, where the search keeps them, one value per offset, or a
// mask of matching words (word_search.h) where matches may fill the chunk. The arrays
// are kept from chunk to chunk and never cleared: only what a filter wrote is read.
struct ChunkMatches {
    uint64_t address = 0;
    size_t count = 0;
    std::unique_ptr<uint32_t[]> offsets;
    std::unique_ptr<uint64_t[]> values;
    std::vector<uint64_t> mask;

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

// A sweep on several threads. The calling thread runs the producer, which walks the
// regions and lists the chunks to read; ReadingThreads() reading threads each take the next
// chunk, read it into a buffer of their own and, while the bytes are still in their cache,
// run the search (the filter) over them. What the filters kept is consumed strictly in
// sweep order, one entry at a time (the consumer does the rest: candidate lines, hit lists,
// report lines): with several reading threads by whichever has just finished the oldest
// entry, with one by the calling thread. The filter runs on several threads at once and
// must not touch shared state; the consumer runs on one thread at a time, but not always
// the same one. When the game exits mid-sweep, chunks read
// at about the same time may fail or succeed in either order: what is kept is still in
// sweep order.
class SweepPipeline {
public:
    // Fills `out` from one chunk; false when there is nothing to hand over.
    using Filter = std::function<bool(uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out)>;

    class Feed {
    public:
        // Lists `length` (at most kSweepChunk) bytes at `address` to be read and filtered; a
        // failed read or a chunk without matches hands nothing over. False once the consumer
        // has stopped.
        bool Chunk(IMemoryReader& reader, uint64_t address, size_t length);
        // The chunks of ForEachChunkOf for the region [base, base + size).
        bool Region(IMemoryReader& reader, uint64_t base, uint64_t size, uint64_t minLength) {
            return ForEachChunkOf(size, minLength,
                                  [&](uint64_t offset, size_t n) { return Chunk(reader, base + offset, n); });
        }
        // Lists a mark carrying a region record (the end of a region, for progress lines).
        bool Mark(const RegionInfo& region);

    private:
        friend class SweepPipeline;
        explicit Feed(void* shared) : state(shared) {}
        void* state;
    };
    using Producer = std::function<void(Feed&)>;
    // Either matches (a chunk's) or a mark's region. Returns false to stop the sweep; the
    // producer then stops at its next call.
    using Consumer = std::function<bool(const ChunkMatches* matches, const RegionInfo& mark)>;

    static void Run(const Producer& produce, const Filter& filter, const Consumer& consume);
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
