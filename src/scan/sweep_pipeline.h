#pragma once
// The pipeline every memory-wide sweep runs on: the caller lists chunks, reading threads
// read and filter them, one consumer at a time takes what they kept in sweep order.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/memory_reader.h"
#include "scan/chunk_matches.h"

struct PipelineState;  // the chunks in flight and who waits for what (sweep_pipeline.cpp)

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

    class ChunkLister {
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
        explicit ChunkLister(PipelineState& shared) : state(shared) {}
        PipelineState& state;
    };
    using Producer = std::function<void(ChunkLister&)>;
    // Either matches (a chunk's or a piece's) or a mark's region. Returns false to stop the
    // sweep; the producer then stops at its next call.
    using Consumer = std::function<bool(const ChunkMatches* matches, const RegionInfo& mark)>;

    static void Run(const Producer& produce, const Filter& filter, const Consumer& consume,
                    const ChunkReading& reading = {});
};
