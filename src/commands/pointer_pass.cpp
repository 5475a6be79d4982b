#include "commands/pointer_pass.h"

#include <limits>

#include "app/report_log.h"
#include "commands/memory_sweep.h"
#include "core/little_endian.h"

namespace {

constexpr uint64_t kCellSize = 8;

bool ByLoThenHi(const AddressWindow& a, const AddressWindow& b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
}

// The walk shared by both forms: with a sink, `hits` holds one chunk's hits at a time.
void RunPass(IMemoryReader& reader, const std::vector<AddressWindow>& windows,
             const std::string& label, std::vector<PointerHit>& hits, const PointerHitSink* sink) {
    const WindowSet set = MakeWindowSet(windows);
    std::vector<uint8_t> buffer(kSweepChunk);
    AppendReport("  [pass " + label + "] bat dau quet...");
    uint64_t scannedMb = 0;
    uint64_t found = 0;
    ForEachSweepRegion(reader, [&](const RegionInfo& region) {
        ReadRegionInChunks(reader, region.baseAddress, region.regionSize, kCellSize, buffer,
                           [&](uint64_t address, const uint8_t* data, size_t length) {
                               const size_t before = hits.size();
                               CollectPointerCells(data, length, address, set, hits);
                               found += hits.size() - before;
                               if (sink && !hits.empty()) {
                                   (*sink)(hits.data(), hits.size());
                                   hits.clear();
                               }
                           });
        scannedMb += region.regionSize / kSweepChunk;
        if (scannedMb % 1024 == 0)
            AppendReport("    [progress] " + std::to_string(scannedMb) + " MB, " +
                         std::to_string(found) + " match");
        return true;
    });
    AppendReport("  [pass " + label + "] xong: " + std::to_string(found) + " match");
}

}  // namespace

bool FindGameModule(ModuleInfo& out) {
    return FindModule(FindProcessIdByName(kGameExecutable), kGameExecutable, out);
}

AddressWindow WindowAround(uint64_t address, uint64_t below, uint64_t above) {
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    return {address > below ? address - below : 0, address > top - above ? top : address + above};
}

void SortUniqueWindows(std::vector<AddressWindow>& windows) {
    std::sort(windows.begin(), windows.end(), ByLoThenHi);
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
}

WindowSet MakeWindowSet(const std::vector<AddressWindow>& windows) {
    WindowSet set{windows};
    std::sort(set.sorted.begin(), set.sorted.end(), ByLoThenHi);
    return set;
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

void CollectPointerCells(const uint8_t* data, size_t length, uint64_t address,
                         const WindowSet& windows, std::vector<PointerHit>& out) {
    for (size_t k = 0; k + kCellSize <= length; k += kCellSize) {
        const auto v = LoadLittleEndian<uint64_t>(data, k);
        if (v >= kMinPointerValue && windows.Contains(v)) out.push_back({address + k, v});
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
