#include "commands/scan_hp.h"

#include <string>
#include <vector>

#include "core/hex.h"
#include "scan/memory_sweep.h"
#include "scan/word_reads.h"
#include "scan/word_search.h"
#include "support/candidate_file.h"
#include "support/candidate_writer.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/report_log.h"

namespace {

constexpr size_t kShownAddresses = 30;
constexpr uint64_t kProgressEveryMb = 512;

// Found addresses go straight to the file; the log shows only the first few.
struct HpCandidates {
    CandidateWriter& writer;
    uint64_t shown[kShownAddresses] = {};
    size_t shownCount = 0;

    void Add(uint64_t address) {
        writer.AddAddress(address);
        if (shownCount < kShownAddresses) shown[shownCount++] = address;
    }
};

void FullScan(IMemoryReader& reader, uint32_t value, HpCandidates& found) {
    const WordSearch& search = BestWordSearch();
    uint64_t totalMb = 0;
    SweepChunks(
        reader, 4,
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            // Every 4-byte-aligned word of the chunk that equals `value`.
            out.mask.resize(WordMaskSize(length));
            return search.equalWordMask(data, length, value, out.mask.data());
        },
        [&](const ChunkMatches& matches) {
            for (size_t w = 0; w < matches.mask.size(); ++w)
                for (uint64_t bits = matches.mask[w]; bits; bits &= bits - 1)
                    found.Add(matches.address + 4 * (64 * w + static_cast<size_t>(__builtin_ctzll(bits))));
        },
        [&](const RegionInfo& region) {
            totalMb += region.regionSize / kSweepChunk;
            if (totalMb % kProgressEveryMb == 0)
                AppendReport("  [progress] " + std::to_string(totalMb) + " MB, " +
                             std::to_string(found.writer.Count()) + " ung vien");
            return true;
        });
}

// Keeps the listed addresses whose word equals `value` (keepEqual) or differs from it.
// False when the file cannot be opened.
bool Rescan(IMemoryReader& reader, uint32_t value, const std::string& path, bool keepEqual,
            HpCandidates& found) {
    std::vector<WordRead> block;
    const auto check = [&] {
        ReadWords(reader, block);
        for (const WordRead& word : block)
            if (word.ok && (word.value == value) == keepEqual) found.Add(word.address);
        block.clear();
    };
    const bool opened = ForEachCandidateAddress(path, [&](uint64_t address) {
        block.push_back({address, 0, false});
        if (block.size() == kWordReadBlock) check();
    });
    check();
    return opened;
}

void ReportResult(CandidateOutput& output, const HpCandidates& found) {
    uint32_t error = 0;
    if (!output.Commit(error)) {
        AppendReport("[ERROR] Khong ghi duoc hp_candidates.txt (loi " + std::to_string(error) + ")");
        return;
    }
    const std::string count = std::to_string(found.writer.Count());
    AppendReport("  [OK] Da ghi " + count + " ung vien vao hp_candidates.txt");
    LogAndPrint("  Ket qua: " + count + " ung vien");
    for (size_t i = 0; i < found.shownCount; ++i) AppendReport("    0x" + HexU64(found.shown[i]));
    if (found.writer.Count() > kShownAddresses)
        AppendReport("    ... va " + std::to_string(found.writer.Count() - kShownAddresses) +
                     " dia chi khac trong hp_candidates.txt");
    AppendReport("  Huong dan: de nhan vat mat/hoi mau roi chay: ostrake.exe scan-hp <soMoi> --rescan hp_candidates.txt");
    AppendReport("[SCAN DONE]");
}

}  // namespace

void ScanHp(IMemoryReader& reader, uint32_t value, const std::string& rescan,
            const std::string& rescanChanged) {
    const std::string valueText = std::to_string(value);
    const bool fullScan = rescan.empty() && rescanChanged.empty();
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
    HpCandidates found{output.Writer()};
    if (fullScan) {
        FullScan(reader, value, found);
    } else {
        const std::string& input = keepEqual ? rescan : rescanChanged;
        if (!Rescan(reader, value, input, keepEqual, found)) {
            AppendReport("[ERROR] Khong doc duoc file ung vien: " + input);
            return;
        }
    }
    ReportResult(output, found);
}
