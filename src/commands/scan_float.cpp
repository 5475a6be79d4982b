#include "commands/scan_float.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_load.h"
#include "core/hex.h"
#include "core/regions.h"
#include "scan/allocation_span.h"
#include "scan/memory_sweep.h"
#include "scan/rescan.h"
#include "scan/word_search.h"
#include "support/candidate_writer.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

constexpr size_t kShownCandidates = 20;

float FloatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes every float from 0.5 to 5000 in the window's regions, with its bits, to `writer`.
void RangeScan(IMemoryReader& reader, uint64_t start, uint64_t end, CandidateWriter& writer) {
    const WordSearch& search = BestWordSearch();
    std::vector<KeptWord> none;
    FoundCandidates found(writer, none, 0, true);
    const ProgressLine progress(
        ProgressUnit::Bytes,
        [&] {
            uint64_t bytes = 0;
            ForEachWindowRegion(reader, start, end, [&](uint64_t, uint64_t size) {
                bytes += size;
                return true;
            });
            return bytes;
        },
        [&] { return writer.Count(); });
    SweepPipeline::Run(
        [&](SweepPipeline::ChunkLister& lister) {
            ForEachWindowRegion(reader, start, end,
                                [&](uint64_t base, uint64_t size) { return lister.Region(reader, base, size, 4); });
        },
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            // Every aligned float of the chunk from 0.5 to 5000; NaN and infinities fail both tests.
            out.Reserve(length / 4);
            ForEachMatch(
                length,
                [&](size_t from, MatchBatch& batch) {
                    return search.floatsInRange(data, length, from, kLowestCoordinate, kHighestCoordinate, batch);
                },
                [&](size_t i) { out.Add(i, LoadAt<uint32_t>(data, i)); });
            return out.count != 0;
        },
        [&](const ChunkMatches* matches, const RegionInfo&) {
            if (matches) found.AddListedMatches(*matches);
            return true;
        });
}

// The file could not be written: said in the log rather than reporting a count that no
// file holds.
void ReportWriteError(uint32_t error) {
    AppendReport("[ERROR] Khong ghi duoc float_candidates.txt (loi " + std::to_string(error) + ")");
}

void InitialScan(IMemoryReader& reader, uint64_t start, uint64_t end, const std::string& consoleTail) {
    CandidateOutput output(FloatCandidatesPath());
    RangeScan(reader, start, end, output.Writer());
    uint32_t error = 0;
    if (!output.Commit(error)) return ReportWriteError(error);
    const std::string count = std::to_string(output.Writer().Count());
    AppendReport("  [OK] " + count + " float ung vien (luu float_candidates.txt)");
    PrintLine("[OK] " + count + " ung vien. " + consoleTail);
    AppendReport("[SCAN-FLOAT DONE]");
}

void InitWindow(IMemoryReader& reader, const std::string& first, const std::string& second) {
    const uint64_t window = ParseHex(first);
    const uint64_t size = ParseHex(second);
    AppendReport("=== SCAN-FLOAT INIT2 window=" + HexText(window) + " size=" + HexText(size) + " ===");
    // A size that carries the end past the top of the address space scans up to the top
    // rather than wrapping round to an empty window.
    const uint64_t end = size > UINT64_MAX - window ? UINT64_MAX : window + size;
    InitialScan(reader, window, end, "Di chuyen nhan vat roi chay 'scan-float moved 1.0'.");
}

void InitAllocation(IMemoryReader& reader, const std::string& first) {
    const uint64_t reference = ParseHex(first);
    AppendReport("=== SCAN-FLOAT INIT ref=" + HexText(reference) + " ===");
    AllocationSpan allocation;
    if (!FindAllocationSpan(reader, reference, allocation)) return;
    InitialScan(reader, allocation.base, allocation.end, "Hay DI CHUYEN nhan vat roi chay 'scan-float moved 1.0'.");
}

void Narrow(IMemoryReader& reader, bool moved, const std::string& first) {
    const float delta = std::strtof(first.c_str(), nullptr);
    // The list read is the list replaced: the kept entries go to a temporary file that
    // takes its place once the input is closed.
    CandidateOutput output(FloatCandidatesPath());
    const RescanRule rule{[&](uint32_t listed, uint32_t now) {
                              const float change = std::fabs(FloatOf(now) - FloatOf(listed));
                              return moved ? change >= delta : change < delta;  // NaN fails both
                          },
                          true, kShownCandidates};
    std::vector<KeptWord> shown;
    if (!RescanWords(reader, AddressAndBitsList(FloatCandidatesPath()), rule, output.Writer(), shown)) {
        AppendReport("[ERROR] Khong doc duoc float_candidates.txt");
        return;
    }
    // Logged once the list has been read, so that a missing list is logged as the error alone.
    char deltaText[64];
    std::snprintf(deltaText, sizeof deltaText, "%f", static_cast<double>(delta));
    AppendReport(std::string(moved ? "=== SCAN-FLOAT MOVED delta=" : "=== SCAN-FLOAT STILL delta=") + deltaText +
                 " ===");

    uint32_t error = 0;
    if (!output.Commit(error)) return ReportWriteError(error);
    const std::string count = std::to_string(output.Writer().Count());
    AppendReport("  [OK] con " + count + " ung vien");
    PrintLine("[OK] con " + count + " ung vien");
    for (const KeptWord& kept : shown) {
        char value[64];  // the largest float takes 39 digits before the point
        std::snprintf(value, sizeof value, "%.3f", static_cast<double>(FloatOf(kept.now)));
        AppendReport("    " + HexText(kept.address) + " = " + value);
    }
    AppendReport("[SCAN-FLOAT DONE]");
}

}  // namespace

std::filesystem::path FloatCandidatesPath() { return ExeFilePath("float_candidates.txt"); }

void ScanFloat(IMemoryReader& reader, const std::string& mode, const std::string& first, const std::string& second) {
    if (mode == "init2") return InitWindow(reader, first, second);
    if (mode == "init") return InitAllocation(reader, first);
    Narrow(reader, mode == "moved", first);
}

ScanFloatOptions ReadScanFloatWords(const Arguments& args) { return {args[2], args[3], WordAt(args, 4)}; }
