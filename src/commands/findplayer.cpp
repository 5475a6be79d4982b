#include "commands/findplayer.h"

#include <string>
#include <vector>

#include "core/byte_load.h"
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

constexpr size_t kShownBlocks = 30;
constexpr size_t kBlockBytes = 12;

// Found blocks go straight to the file (addresses only); the first few are kept with their
// life to be shown.
void FullScan(IMemoryReader& reader, uint32_t maxHp, CandidateWriter& writer, std::vector<KeptWord>& shown) {
    const WordSearch& search = BestWordSearch();
    FoundCandidates found(writer, shown, kShownBlocks, false);
    const ProgressLine progress = SweepProgress(reader, [&] { return writer.Count(); });
    SweepChunks(
        reader, kBlockBytes,
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            // Blocks {hp, maxHp, maxHp} with hp <= maxHp starting on every 4-byte step of the
            // chunk and lying wholly inside it.
            out.Reserve(length / 4);
            ForEachMatch(
                length,
                [&](size_t from, MatchBatch& batch) { return search.statBlocks(data, length, from, maxHp, batch); },
                [&](size_t i) { out.Add(i, LoadAt<uint32_t>(data, i)); });
            return out.count != 0;
        },
        [&](const ChunkMatches& matches) { found.AddListedMatches(matches); }, [](const RegionInfo&) { return true; });
}

void ReportResult(CandidateOutput& output, const std::vector<KeptWord>& shown, uint32_t maxHp) {
    uint32_t error = 0;
    if (!output.Commit(error)) {
        AppendReport("[ERROR] Khong ghi duoc player_candidates.txt");
        return;
    }
    const std::string count = std::to_string(output.Writer().Count());
    AppendReport("  [OK] " + count + " stat block (luu player_candidates.txt)");
    PrintLine("[OK] " + count + " stat block");
    for (const KeptWord& block : shown)
        LogAndPrint("    " + HexText(block.address) + " (HP=" + std::to_string(block.now) + ")");
    AppendReport("  Huong dan: mat mau roi chay: findplayer " + std::to_string(maxHp) + " --rescan <HPmoi>");
    AppendReport("[FINDPLAYER DONE]");
}

}  // namespace

void FindPlayer(IMemoryReader& reader, uint32_t maxHp, const std::string& rescanFile, int32_t newHp) {
    const bool fullScan = rescanFile.empty();
    if (fullScan) {
        AppendReport("=== FINDPLAYER maxHP=" + std::to_string(maxHp) + " (full scan) ===");
        PrintLine("[Scan] Dang tim stat block {HP, maxHP, maxHP}...");
    } else {
        AppendReport("=== FINDPLAYER rescan HP=" + std::to_string(newHp) + " ===");
    }

    // The rescan reads the file this run replaces: the new list goes to a temporary file
    // that takes the old one's place only at the end.
    CandidateOutput output(ExeFilePath("player_candidates.txt"));
    std::vector<KeptWord> shown;
    if (fullScan) {
        FullScan(reader, maxHp, output.Writer(), shown);
    } else {
        // The listed blocks whose first word is now the life given.
        const uint32_t wanted = static_cast<uint32_t>(newHp);
        const RescanRule rule{[&](uint32_t, uint32_t now) { return now == wanted; }, false, kShownBlocks};
        if (!RescanWords(reader, AddressList(rescanFile), rule, output.Writer(), shown)) {
            AppendReport("[ERROR] Khong doc duoc file: " + rescanFile);
            return;
        }
    }
    ReportResult(output, shown, maxHp);
}

FindPlayerOptions ReadFindPlayerWords(const Arguments& args) {
    FindPlayerOptions options;
    options.maxHp = ParseDecimal(args[2]);
    if (args.size() > 4 && args[3] == "--rescan") {
        options.newHp = ParseInt(args[4]);
        options.rescanFile = ExeFilePathUtf8("player_candidates.txt");
    }
    return options;
}
