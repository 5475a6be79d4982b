/*
 * Re-reads a chunk that failed whole. It either reads 4096-byte pieces from the chunk's start,
 * handing each one over alone, or reads page by page and hands over each run of consecutive
 * readable pages as one stretch.
 */
#include "scan/chunk_reads.h"

namespace {

constexpr size_t kPiece = 0x1000;
constexpr uint64_t kPage = 0x1000;

using OnRead = std::function<void(size_t offset, size_t length)>;

void ReadPieces(IMemoryReader& reader, uint64_t address, uint8_t* buffer, size_t length, const OnRead& onRead) {
    for (size_t p = 0; p < length; p += kPiece) {
        const size_t n = std::min(kPiece, length - p);
        if (reader.Read(address + p, buffer + p, n)) onRead(p, n);
    }
}

void ReadPageRuns(IMemoryReader& reader, uint64_t address, uint8_t* buffer, size_t length, const OnRead& onRead) {
    size_t runStart = length;  // start of the current run of pages that read; length = none
    for (size_t p = 0; p < length;) {
        // This reads up to the next page edge. For address 0x10F00 and p=0, end is
        // 0x10000+0x1000-0x10F00 = 0x100, so later reads start page-aligned.
        const size_t end =
            static_cast<size_t>(std::min<uint64_t>(length, ((address + p) & ~(kPage - 1)) + kPage - address));
        const bool ok = reader.Read(address + p, buffer + p, end - p);
        if (ok && runStart == length) runStart = p;
        // A failed page closes the open run before it.
        if (!ok && runStart != length) {
            onRead(runStart, p - runStart);
            runStart = length;
        }
        p = end;
    }
    // A run reaching the chunk's end is handed over here.
    if (runStart != length) onRead(runStart, length - runStart);
}

}  // namespace

void CoverInPieces(IMemoryReader& reader, uint64_t address, uint8_t* buffer, size_t length, ChunkFallback fallback,
                   const OnRead& onRead) {
    if (fallback == ChunkFallback::Pieces) ReadPieces(reader, address, buffer, length, onRead);
    if (fallback == ChunkFallback::Pages) ReadPageRuns(reader, address, buffer, length, onRead);
}
