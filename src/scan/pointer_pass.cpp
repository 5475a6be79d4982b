#include "scan/pointer_pass.h"

#include <limits>
#include <utility>

#include "core/byte_load.h"
#include "scan/memory_sweep.h"
#include "scan/word_search.h"
#include "support/report_log.h"

namespace {

constexpr uint64_t kCellSize = 8;

// The cells of a chunk whose value lies inside the table, 16 KiB of the chunk at a time so
// that the values between the steps stay in the nearest cache: the bound test, then the
// table unless the bound is the windows' one interval. Returns how many there are; those
// for which keep(offset, value) holds go to `out` (offsets and values, out.count of them).
// `countOnly`: none is kept, the cells are only counted.
template <typename Keep>
size_t CellsInsideKept(const WordSearch& search, const WindowTable& table, const uint8_t* data, size_t length,
                       bool countOnly, ChunkMatches& out, Keep&& keep) {
    constexpr size_t kPiece = 0x4000;
    uint32_t offsets[QwordRoom(kPiece)];
    uint64_t values[QwordRoom(kPiece)];
    uint32_t inside[kPiece / kCellSize];
    size_t count = 0, kept = 0;
    const auto hand = [&](size_t at, uint32_t offset, uint64_t value) {
        const auto cell = static_cast<uint32_t>(at + offset);
        out.offsets[kept] = cell;
        out.values[kept] = value;
        kept += keep(cell, value);
    };
    for (size_t at = 0; at < length; at += kPiece) {
        const size_t inBound =
            search.qwordsInRange(data + at, std::min(kPiece, length - at), table.Low(), table.High(), offsets, values);
        if (table.BoundIsExact()) {
            count += inBound;
            for (size_t i = 0; i < inBound && !countOnly; ++i) hand(at, offsets[i], values[i]);
            continue;
        }
        const size_t n = table.Select(values, inBound, inside);
        count += n;
        for (size_t i = 0; i < n && !countOnly; ++i) hand(at, offsets[inside[i]], values[inside[i]]);
    }
    out.count = kept;
    return count;
}

}  // namespace

size_t CellsInside(const WordSearch& search, const WindowTable& table, const uint8_t* data, size_t length,
                   ChunkMatches& out) {
    return CellsInsideKept(search, table, data, length, false, out, [](uint32_t, uint64_t) { return true; });
}

namespace {

// How many of a chunk's hits the pass counts: its matches' count is what is handed over.
struct PassCount {
    size_t hits = 0;
};

bool EveryHit(const PassHandOver& h) {
    return h.cells == PassHandOver{}.cells && h.values == PassHandOver{}.values && !h.unalignedValues && !h.enough;
}

// The hits of a chunk at `address`: every one counted (returned), those to be handed over
// kept in `out`, in order.
size_t PassCellsInside(const WordSearch& search, const WindowTable& table, const PassHandOver& handOver,
                       uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out) {
    if (EveryHit(handOver)) return CellsInside(search, table, data, length, out);
    const bool noCell = address + length <= handOver.cells.lo || address >= handOver.cells.hi ||
                        (handOver.enough && handOver.enough->load(std::memory_order_relaxed));
    if (noCell && table.FewWindows() != 0) {
        out.count = 0;
        return table.CountInside(search, data, length);
    }
    return CellsInsideKept(search, table, data, length, noCell, out, [&](uint32_t offset, uint64_t value) {
        const uint64_t cell = address + offset;
        return cell >= handOver.cells.lo && cell < handOver.cells.hi && value >= handOver.values.lo &&
               value < handOver.values.hi &&
               (value % kCellSize == 0 || !handOver.unalignedValues || handOver.unalignedValues->Contains(value));
    });
}

// The walk shared by both forms: with a sink, `hits` holds one chunk's hits at a time.
uint64_t RunPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows, const std::string& label,
                 std::vector<PointerHit>& hits, const PointerHitSink* sink, const PassHandOver& handOver) {
    const WindowTable table(MakeWindowSet(windows));
    AppendReport("  [pass " + label + "] bat dau quet...");
    uint64_t scannedMb = 0;
    uint64_t found = 0;
    const WordSearch& search = BestWordSearch();
    const ProgressLine progress = SweepProgress(reader, [&] { return found; });
    SweepChunks(
        reader, kCellSize,
        [&](uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out) {
            out.Reserve(length / kCellSize);
            out.Records<PassCount>().hits = PassCellsInside(search, table, handOver, address, data, length, out);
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
    const auto first =
        std::lower_bound(hits.begin(), hits.end(), value, [](const PointerHit& h, uint64_t v) { return h.cell < v; });
    // Distances rather than value + maxOffset, which may pass the top of the address space.
    const auto last =
        std::partition_point(first, hits.end(), [&](const PointerHit& h) { return h.cell - value <= maxOffset; });
    return {static_cast<size_t>(first - hits.begin()), static_cast<size_t>(last - hits.begin())};
}

void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows, std::vector<PointerHit>& out,
                     const std::string& label) {
    RunPass(reader, windows, label, out, nullptr, {});
}

uint64_t ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows, const PointerHitSink& sink,
                         const std::string& label, const PassHandOver& handOver) {
    std::vector<PointerHit> chunkHits;
    return RunPass(reader, windows, label, chunkHits, &sink, handOver);
}
