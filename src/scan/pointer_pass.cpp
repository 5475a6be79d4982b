#include "scan/pointer_pass.h"

#include <limits>
#include <utility>

#include "core/little_endian.h"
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

// The walk shared by both forms: with a sink, `hits` holds one chunk's hits at a time.
void RunPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
             const std::string& label, std::vector<PointerHit>& hits, const PointerHitSink* sink) {
    const WindowTable table(MakeWindowSet(windows));
    AppendReport("  [pass " + label + "] bat dau quet...");
    uint64_t scannedMb = 0;
    uint64_t found = 0;
    const WordSearch& search = BestWordSearch();
    const ProgressLine progress = SweepProgress(reader, [&] { return found; });
    SweepChunks(
        reader, kCellSize,
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            out.Reserve(length / kCellSize);
            out.count = CellsInside(search, table, data, length, out);
            return out.count != 0;
        },
        [&](const ChunkMatches& matches) {
            for (size_t k = 0; k < matches.count; ++k)
                hits.push_back({matches.address + matches.offsets[k], matches.values[k]});
            found += matches.count;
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
}

}  // namespace

AddressWindow WindowAround(uint64_t address, uint64_t below, uint64_t above) {
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    return {address > below ? address - below : 0, address > top - above ? top : address + above};
}

HitRange CellsReachedFrom(const std::vector<PointerHit>& hits, uint64_t value, uint64_t maxOffset) {
    const auto first = std::lower_bound(hits.begin(), hits.end(), value,
                                        [](const PointerHit& h, uint64_t v) { return h.cell < v; });
    // Distances rather than value + maxOffset, which may pass the top of the address space.
    const auto last = std::partition_point(first, hits.end(), [&](const PointerHit& h) {
        return h.cell - value <= maxOffset;
    });
    return {static_cast<size_t>(first - hits.begin()), static_cast<size_t>(last - hits.begin())};
}

void AppendHitsInside(const WindowTable& table, const PointerHit* hits, size_t count, uint64_t PointerHit::*field,
                      std::vector<PointerHit>& out) {
    constexpr size_t kBatch = 1024;
    uint64_t values[kBatch];
    uint32_t inside[kBatch];
    for (size_t start = 0; start < count; start += kBatch) {
        const size_t n = std::min(kBatch, count - start);
        for (size_t i = 0; i < n; ++i) values[i] = hits[start + i].*field;
        const size_t kept = table.Select(values, n, inside);
        for (size_t i = 0; i < kept; ++i) out.push_back(hits[start + inside[i]]);
    }
}

void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     std::vector<PointerHit>& out, const std::string& label) {
    RunPass(reader, windows, label, out, nullptr);
}

void ScanPointerPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
                     const PointerHitSink& sink, const std::string& label) {
    std::vector<PointerHit> chunkHits;
    RunPass(reader, windows, label, chunkHits, &sink);
}
