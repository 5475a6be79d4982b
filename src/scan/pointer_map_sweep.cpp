/*
 * Builds a pointer map of a process: the regions a memory-wide sweep reads are listed once, then
 * each is read in chunks through the sweep pipeline. On a reading thread, each chunk's 8-byte
 * cells are kept when their value lies inside a listed region, and are coded into a block there.
 * The writing side hands each chunk's block to the writer and stops with the writer's first
 * failure.
 */
#include "scan/pointer_map_sweep.h"

#include <algorithm>

#include "core/regions.h"
#include "scan/memory_sweep.h"
#include "scan/pointer_pass.h"
#include "scan/word_search.h"
#include "support/map_regions.h"
#include "support/pointer_map_blocks.h"

namespace {

// What a reading thread keeps of a chunk beyond its matches: the cells, and the block.
struct ChunkBlock {
    // Absolute cell addresses (chunk address plus offset), because EncodeMapBlock is given
    // addresses rather than offsets within the chunk.
    std::vector<uint64_t> cells;
    std::vector<uint8_t> bytes;
};

}  // namespace

std::vector<MapRegion> SweepRegions(IMemoryReader& reader) {
    std::vector<MapRegion> regions;
    ForEachSweepRegion(reader, [&](const RegionInfo& region) {
        regions.push_back({region.baseAddress, region.regionSize});
        // Returning true asks for every region, none skipped.
        return true;
    });
    return regions;
}

bool SweepPointerMap(IMemoryReader& reader, const std::vector<MapRegion>& regions, PointerMapWriter& writer) {
    // The values between the lowest region and the top of the highest are picked out by the
    // word search; which of them lie in a region, by the lookup a map's reader uses.
    const RegionLookup lookup(regions);
    // Relies on the regions ascending by base, as SweepRegions lists them; values below
    // kMinPointerValue are never taken, even when the lowest region starts lower.
    const uint64_t low = regions.empty() ? 0 : std::max(regions.front().base, kMinPointerValue);
    const uint64_t high = regions.empty() ? 0 : regions.back().End();
    const WordSearch& search = BestWordSearch();
    uint64_t found = 0;
    bool written = true;
    const ProgressLine progress = SweepProgress(reader, [&] { return found; });
    SweepPipeline::Run(
        [&](SweepPipeline::ChunkLister& lister) {
            for (const MapRegion& region : regions)
                if (!lister.Region(reader, region.base, region.size, 8)) return;
        },
        [&](uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out) {
            out.Reserve(QwordRoom(length));
            const size_t inBound = search.qwordsInRange(data, length, low, high, out.offsets.get(), out.values.get());
            out.count = 0;
            // Compacts in place: the write slot `count` never passes the read slot `i`, so no
            // unread entry is overwritten, e.g. i=0 rejected and i=1 kept moves entry 1 to slot 0.
            for (size_t i = 0; i < inBound; ++i)
                if (lookup.Find(out.values[i]) != RegionLookup::kNone) {
                    out.offsets[out.count] = out.offsets[i];
                    out.values[out.count++] = out.values[i];
                }
            if (out.count == 0) return false;
            ChunkBlock& block = out.Records<ChunkBlock>();
            block.cells.resize(out.count);
            for (size_t i = 0; i < out.count; ++i) block.cells[i] = address + out.offsets[i];
            block.bytes.clear();
            EncodeMapBlock(block.cells.data(), out.values.get(), out.count, block.bytes);
            return true;
        },
        [&](const ChunkMatches* matches, const RegionInfo&) {
            // A call without matches writes nothing and lets the sweep go on.
            if (!matches) return true;
            const ChunkBlock& block = matches->Records<ChunkBlock>();
            found += matches->count;
            // The writer's last answer is both returned to the pipeline and, at the end, to the
            // caller.
            written = writer.AddBlock(block.bytes.data(), block.bytes.size());
            return written;
        },
        {ChunkFallback::Pages, false});
    return written;
}
