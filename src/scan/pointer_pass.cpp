#include "scan/pointer_pass.h"

#include <limits>
#include <utility>

#include "core/byte_load.h"
#include "scan/memory_sweep.h"
#include "scan/word_search.h"
#include "support/report_log.h"

namespace {

constexpr uint64_t kCellSize = 8;

}  // namespace

// The bound test and then, unless the bound is the windows' one interval, the table, 16 KiB
// of the chunk at a time so that the values between them stay in the nearest cache.
size_t CellsInside(const WordSearch& search, const WindowTable& table, const uint8_t* data, size_t length,
                   ChunkMatches& out) {
    constexpr size_t kPiece = 0x4000;
    uint32_t offsets[QwordRoom(kPiece)];
    uint64_t values[QwordRoom(kPiece)];
    uint32_t inside[kPiece / kCellSize];
    size_t count = 0;
    for (size_t at = 0; at < length; at += kPiece) {
        const size_t inBound =
            search.qwordsInRange(data + at, std::min(kPiece, length - at), table.Low(), table.High(), offsets, values);
        if (table.BoundIsExact()) {
            for (size_t i = 0; i < inBound; ++i, ++count) {
                out.offsets[count] = static_cast<uint32_t>(at + offsets[i]);
                out.values[count] = values[i];
            }
            continue;
        }
        const size_t n = table.Select(values, inBound, inside);
        for (size_t i = 0; i < n; ++i, ++count) {
            out.offsets[count] = static_cast<uint32_t>(at + offsets[inside[i]]);
            out.values[count] = values[inside[i]];
        }
    }
    return count;
}

namespace {

// How many of a chunk's hits the pass counts: its matches' count is what is handed over.
struct PassCount {
    size_t hits = 0;
};

bool EveryHit(const PassHandOver& h) {
    return h.cells == PassHandOver{}.cells && h.values == PassHandOver{}.values && !h.unalignedValues;
}

// Keeps, in order, the hits of a chunk at `address` that are to be handed over.
size_t KeepHandedOver(const PassHandOver& handOver, uint64_t address, size_t length, ChunkMatches& out) {
    if (address + length <= handOver.cells.lo || address >= handOver.cells.hi) return 0;
    size_t kept = 0;
    for (size_t k = 0; k < out.count; ++k) {
        const uint64_t cell = address + out.offsets[k];
        const uint64_t value = out.values[k];
        if (cell < handOver.cells.lo || cell >= handOver.cells.hi) continue;
        if (value < handOver.values.lo || value >= handOver.values.hi) continue;
        if (value % kCellSize != 0 && handOver.unalignedValues && !handOver.unalignedValues->Contains(value)) continue;
        out.offsets[kept] = out.offsets[k];
        out.values[kept++] = value;
    }
    return kept;
}

// The walk shared by both forms: with a sink, `hits` holds one chunk's hits at a time.
uint64_t RunPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows, const std::string& label,
                 std::vector<PointerHit>& hits, const PointerHitSink* sink, const PassHandOver& handOver) {
    const WindowTable table(MakeWindowSet(windows));
    AppendReport("  [pass " + label + "] bat dau quet...");
    uint64_t scannedMb = 0;
    uint64_t found = 0;
    const WordSearch& search = BestWordSearch();
    const bool everyHit = EveryHit(handOver);
    const ProgressLine progress = SweepProgress(reader, [&] { return found; });
    SweepChunks(
        reader, kCellSize,
        [&](uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out) {
            out.Reserve(length / kCellSize);
            out.count = CellsInside(search, table, data, length, out);
            out.Records<PassCount>().hits = out.count;
            if (!everyHit) out.count = KeepHandedOver(handOver, address, length, out);
            return out.Records<PassCount>().hits != 0;
        },
        [&](const ChunkMatches& matches) {
            for (size_t k = 0; k < matches.count; ++k)
                hits.push_back({matches.address + matches.offsets[k], matches.values[k]});
            found += matches.Records<PassCount>().hits;
            if (sink && !hits.empty()) {
                (*sink)(hits.data(), hits.size());
                hits.clear();
            }
        },
        [&](const RegionInfo& region) {
            scannedMb += region.regionSize / kSweepChunk;
            if (scannedMb % 1024 == 0)
                AppendReport("    [progress] " + std::to_string(scannedMb) + " MB, " + std::to_string(found) +
                             " match");
            return true;
        });
    AppendReport("  [pass " + label + "] xong: " + std::to_string(found) + " match");
    return found;
}

}  // namespace

HitRange CellsReachedFrom(const std::vector<PointerHit>& hits, uint64_t value, uint64_t maxOffset) {
    const auto first = std::lower_bound(hits.begin(), hits.end(), value,
                                        [](const PointerHit& h, uint64_t v) { return h.cell < v; });
    // Distances rather than value + maxOffset, which may pass the top of the address space.
    const auto last = std::partition_point(first, hits.end(), [&](const PointerHit& h) {
        return h.cell - value <= maxOffset;
    });
    return {static_cast<size_t>(first - hits.begin()), static_cast<size_t>(last - hits.begin())};
}

void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     std::vector<PointerHit>& out, const std::string& label) {
    RunPass(reader, windows, label, out, nullptr, {});
}

uint64_t ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                         const PointerHitSink& sink, const std::string& label, const PassHandOver& handOver) {
    std::vector<PointerHit> chunkHits;
    return RunPass(reader, windows, label, chunkHits, &sink, handOver);
}
