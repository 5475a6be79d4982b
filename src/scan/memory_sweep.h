#pragma once
// The memory-wide sweeps that the value scanners, the pointer pass and the vitals sweeps
// share: the regions of ForEachSweepRegion, read in chunks of at most 1 MiB, on the
// pipeline of sweep_pipeline.h.

#include <cstdint>
#include <vector>

#include "core/memory_reader.h"
#include "core/regions.h"
#include "scan/chunk_reads.h"
#include "scan/sweep_pipeline.h"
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

// ForEachSweepRegion and ReadRegionInChunks as a pipeline: filter(address, data, length,
// out) on the reading threads; onMatches(matches) for every chunk with matches, then
// onRegionEnd(region) (false ends the sweep), one at a time in sweep order.
template <typename OnMatches, typename OnRegionEnd>
void SweepChunks(IMemoryReader& reader, uint64_t minLength, const SweepPipeline::Filter& filter, OnMatches&& onMatches,
                 OnRegionEnd&& onRegionEnd) {
    SweepPipeline::Run(
        [&](SweepPipeline::ChunkLister& lister) {
            ForEachSweepRegion(reader, [&](const RegionInfo& region) {
                return lister.Region(reader, region.baseAddress, region.regionSize, minLength) && lister.Mark(region);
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
        [&](SweepPipeline::ChunkLister& lister) {
            ForEachSweepRegion(reader, [&](const RegionInfo& region) {
                return lister.Mark(region) && lister.Region(reader, region.baseAddress, region.regionSize, layout);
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
