#pragma once
// What the reading threads of a sweep hand to its consumer for one chunk or piece.

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/chunk_reads.h"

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
