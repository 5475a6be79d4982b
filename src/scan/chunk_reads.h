#pragma once
// Where a sweep's chunks lie in a stretch of memory, and the one chunk reader: a chunk that
// cannot be read whole (it reaches a page that does not read) is covered again page by page.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/memory_reader.h"

inline constexpr uint64_t kSweepChunk = 0x100000;

// The chunks of a stretch of memory: `chunk` bytes each (at most kSweepChunk where a sweep
// reads them), each starting `overlap` bytes before the end of the one before, so that a
// match of up to overlap bytes across the seam lies whole in one of them; from offset 0
// while offset + minLength <= the stretch's size, the last with the exact remaining length.
struct ChunkLayout {
    uint64_t chunk = kSweepChunk;
    uint64_t overlap = 0;
    uint64_t minLength = 4;
};

// Calls onChunk(offset, length) for the chunks of a stretch of `size` bytes laid out as
// `layout` says; false when onChunk ended the walk.
template <typename OnChunk>
bool ForEachChunkOf(uint64_t size, const ChunkLayout& layout, OnChunk&& onChunk) {
    for (uint64_t offset = 0; offset + layout.minLength <= size && offset < size;
         offset += layout.chunk - layout.overlap)
        if (!onChunk(offset, static_cast<size_t>(std::min(layout.chunk, size - offset)))) return false;
    return true;
}

// The same for 1 MiB chunks side by side: offsets 0, 1 MiB, ... while offset + minLength <= size.
template <typename OnChunk>
bool ForEachChunkOf(uint64_t size, uint64_t minLength, OnChunk&& onChunk) {
    return ForEachChunkOf(size, ChunkLayout{kSweepChunk, 0, minLength}, onChunk);
}

// How a chunk that does not read whole is covered again.
enum class ChunkFallback {
    None,    // it is given up
    Pieces,  // in 4096-byte pieces counted from the chunk's start, each read and handed over alone
    Pages,   // page by page (pages as the system aligns them), a run of pages that read handed over as one
};

// Reads one piece or page after another as `fallback` says into buffer[0, length), for the
// chunk at `address` that did not read whole; onRead(offset, length) sees each stretch that
// read, in address order.
void CoverInPieces(IMemoryReader& reader, uint64_t address, uint8_t* buffer, size_t length, ChunkFallback fallback,
                   const std::function<void(size_t offset, size_t length)>& onRead);

// Reads `length` bytes at `address` into `buffer`: true when they read whole; otherwise
// false, after the fallback has handed what it could read to onRead(offset, length).
template <typename OnRead>
bool ReadChunk(IMemoryReader& reader, uint64_t address, uint8_t* buffer, size_t length, ChunkFallback fallback,
               OnRead&& onRead) {
    if (reader.Read(address, buffer, length)) return true;
    if (fallback != ChunkFallback::None) CoverInPieces(reader, address, buffer, length, fallback, onRead);
    return false;
}
