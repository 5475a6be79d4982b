/*
 * Finds the addresses holding a given 32-bit value and narrows that list run by run. ScanHp
 * chooses either a full sweep of memory over aligned words, done by FullScan, or a rescan that
 * rereads the listed addresses through RescanWords. Either way the found addresses stream into a
 * CandidateOutput for hp_candidates.txt, and the first 30 are also kept in `shown`. ReportResult
 * then commits the file and logs the count and those addresses.
 */
#include "commands/scan_hp.h"

#include <string>
#include <vector>

#include "core/hex.h"
#include "scan/memory_sweep.h"
#include "scan/rescan.h"
#include "scan/word_search.h"
#include "support/candidate_writer.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

constexpr size_t kShownAddresses = 30;
constexpr uint64_t kProgressEveryMb = 512;

// Found addresses go straight to the file; the first few are kept to be shown.
void FullScan(IMemoryReader& reader, uint32_t value, CandidateWriter& writer, std::vector<KeptWord>& shown) {
    const WordSearch& search = BestWordSearch();
    FoundCandidates found(writer, shown, kShownAddresses, false);
    uint64_t totalMb = 0;
    const ProgressLine progress = SweepProgress(reader, [&] { return writer.Count(); });
    SweepChunks(
        reader, 4,
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            // Every 4-byte-aligned word of the chunk that equals `value`.
            out.mask.resize(WordMaskSize(length));
            // The mask is resized for each chunk before equalWordMask marks the matching words in
            // it.
            return search.equalWordMask(data, length, value, out.mask.data());
        },
        [&](const ChunkMatches& matches) { found.AddMaskMatches(matches, value); },
        [&](const RegionInfo& region) {
            // The total counts in units of kSweepChunk, and a line is logged only when it lands
            // exactly on a multiple of 512: totals of 500 then 520 pass 512 without a line.
            totalMb += region.regionSize / kSweepChunk;
            if (totalMb % kProgressEveryMb == 0)
                AppendReport("  [progress] " + std::to_string(totalMb) + " MB, " + std::to_string(writer.Count()) +
                             " ung vien");
            return true;
        });
}

void ReportResult(CandidateOutput& output, const std::vector<KeptWord>& shown) {
    uint32_t error = 0;
    // A failed commit logs the error code alone, so no count is reported for a file that was not
    // written.
    if (!output.Commit(error)) {
        AppendReport("[ERROR] Khong ghi duoc hp_candidates.txt (loi " + std::to_string(error) + ")");
        return;
    }
    const uint64_t kept = output.Writer().Count();
    const std::string count = std::to_string(kept);
    AppendReport("  [OK] Da ghi " + count + " ung vien vao hp_candidates.txt");
    LogAndPrint("  Ket qua: " + count + " ung vien");
    for (const KeptWord& word : shown) AppendReport("    " + HexText(word.address));
    // Only the first 30 are listed; with 45 kept, this line names the other 15.
    if (kept > kShownAddresses)
        AppendReport("    ... va " + std::to_string(kept - kShownAddresses) + " dia chi khac trong hp_candidates.txt");
    AppendReport(
        "  Huong dan: de nhan vat mat/hoi mau roi chay: ostrake.exe scan-hp <soMoi> --rescan hp_candidates.txt");
    AppendReport("[SCAN DONE]");
}

}  // namespace

void ScanHp(IMemoryReader& reader, uint32_t value, const std::string& rescan, const std::string& rescanChanged) {
    const std::string valueText = std::to_string(value);
    const bool fullScan = rescan.empty() && rescanChanged.empty();
    // With both file names given, keepEqual is false and the rescan reads rescanChanged.
    const bool keepEqual = rescanChanged.empty();
    if (fullScan) {
        AppendReport("=== SCAN-HP value=" + valueText + " (full scan) ===");
        PrintLine("[Scan] Dang quet toan bo bo nho game... co the mat 30-90 giay.");
    } else if (keepEqual) {
        AppendReport("=== SCAN-HP rescan value=" + valueText + " ===");
    } else {
        AppendReport("=== SCAN-HP rescan-changed (bo dia chi van == " + valueText + ") ===");
    }

    // Opened before the input is read: the new list is written as it is found, under a
    // temporary name, so a rescan may read the very file it replaces.
    CandidateOutput output(ExeFilePath("hp_candidates.txt"));
    std::vector<KeptWord> shown;
    if (fullScan) {
        FullScan(reader, value, output.Writer(), shown);
    } else {
        // The listed addresses whose word equals `value` (--rescan) or differs from it.
        const RescanRule rule{[&](uint32_t, uint32_t now) { return (now == value) == keepEqual; }, false,
                              kShownAddresses};
        const std::string& input = keepEqual ? rescan : rescanChanged;
        // An unreadable list returns before ReportResult, so nothing is committed or counted.
        if (!RescanWords(reader, AddressList(input), rule, output.Writer(), shown)) {
            AppendReport("[ERROR] Khong doc duoc file ung vien: " + input);
            return;
        }
    }
    ReportResult(output, shown);
}

ScanHpOptions ReadScanHpWords(const Arguments& args) {
    ScanHpOptions options;
    options.value = ParseDecimal(args[2]);
    // Only a fourth word followed by a fifth is read as an option; any other fourth word is
    // ignored, and at most one of the two lists is set.
    if (args.size() > 4 && args[3] == "--rescan") options.rescan = args[4];
    if (args.size() > 4 && args[3] == "--rescan-changed") options.rescanChanged = args[4];
    return options;
}
