/*
 * Finds the player's stat block either by sweeping all readable memory or by narrowing an earlier
 * list to the addresses whose life now equals a given value, and writes the survivors to
 * player_candidates.txt. FindPlayer picks the mode from whether a rescan file was given. Both
 * paths feed PlayerCandidates, which streams every address to the CandidateOutput writer and keeps
 * the first 30 with their life for display. ReportResult commits the output and prints the count
 * and the kept blocks only when that commit succeeds.
 */
#include "commands/find_player.h"

#include <string>
#include <vector>

#include "core/hex.h"
#include "core/little_endian.h"
#include "scan/memory_sweep.h"
#include "scan/word_reads.h"
#include "scan/word_search.h"
#include "support/candidate_file.h"
#include "support/candidate_writer.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/report_log.h"

namespace {

// Caps only the blocks kept for display; the file and the printed count still cover every block
// found.
constexpr size_t kShownBlocks = 30;
// One block spans three 4-byte words {hp, maxHp, maxHp}, so a match needs 12 bytes inside the
// chunk.
constexpr size_t kBlockBytes = 12;

struct StatBlock {
    uint64_t address = 0;
    uint32_t hp = 0;
};

// Found blocks go straight to the file (addresses only); the first few are shown with
// their life.
struct PlayerCandidates {
    CandidateWriter& writer;
    StatBlock shown[kShownBlocks] = {};
    size_t shownCount = 0;

    // Every address reaches the writer, but only the first kShownBlocks are kept with their life;
    // the 31st and later appear only in the count.
    void Add(uint64_t address, uint32_t hp) {
        writer.AddAddress(address);
        if (shownCount < kShownBlocks) shown[shownCount++] = {address, hp};
    }
};

// The last callback accepts every region, so no part of readable memory is skipped.
void FullScan(IMemoryReader& reader, uint32_t maxHp, PlayerCandidates& found) {
    const WordSearch& search = BestWordSearch();
    SweepChunks(
        reader, kBlockBytes,
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            // Blocks {hp, maxHp, maxHp} with hp <= maxHp starting on every 4-byte step of the
            // chunk and lying wholly inside it.
            out.Reserve(length / 4);
            ForEachMatch(
                length, [&](size_t from, MatchBatch& batch) { return search.statBlocks(data, length, from, maxHp, batch); },
                [&](size_t i) { out.Add(i, LoadLittleEndian<uint32_t>(data, i)); });
            // Tells SweepChunks whether this chunk produced any match to hand on.
            return out.count != 0;
        },
        [&](const ChunkMatches& matches) {
            // Offsets are relative to the chunk, so the absolute address is the chunk address plus
            // the offset; the stored value is the block's first word, the current life.
            for (size_t k = 0; k < matches.count; ++k)
                found.Add(matches.address + matches.offsets[k], static_cast<uint32_t>(matches.values[k]));
        },
        [](const RegionInfo&) { return true; });
}

void ReportResult(CandidateOutput& output, const PlayerCandidates& found, uint32_t maxHp) {
    uint32_t error = 0;
    // On a failed commit only the error line is written: no count and no blocks are shown.
    if (!output.Commit(error)) {
        AppendReport("[ERROR] Khong ghi duoc player_candidates.txt");
        return;
    }
    // The count comes from the writer, so it includes blocks beyond the 30 kept for display.
    const std::string count = std::to_string(found.writer.Count());
    AppendReport("  [OK] " + count + " stat block (luu player_candidates.txt)");
    PrintLine("[OK] " + count + " stat block");
    for (size_t i = 0; i < found.shownCount; ++i)
        LogAndPrint("    0x" + HexU64(found.shown[i].address) + " (HP=" +
                    std::to_string(found.shown[i].hp) + ")");
    AppendReport("  Huong dan: mat mau roi chay: findplayer " + std::to_string(maxHp) +
                 " --rescan <HPmoi>");
    AppendReport("[FINDPLAYER DONE]");
}

}  // namespace

void FindPlayer(IMemoryReader& reader, uint32_t maxHp, const std::string& rescanFile,
                int32_t newHp) {
    // An empty rescan path selects the full scan; any other path means a rescan of that file.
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
    PlayerCandidates found{output.Writer()};
    if (fullScan) {
        FullScan(reader, maxHp, found);
    } else {
        // The life is compared as an unsigned word, so a negative newHp wraps, e.g. -1 becomes
        // 0xFFFFFFFF.
        const uint32_t wanted = static_cast<uint32_t>(newHp);
        std::vector<WordRead> block;
        // Reads the whole batch in one ReadWords call, keeps each address that read successfully
        // and holds the wanted life, then empties the batch so it can refill.
        const auto check = [&] {
            ReadWords(reader, block);
            for (const WordRead& word : block)
                if (word.ok && word.value == wanted) found.Add(word.address, word.value);
            block.clear();
        };
        // ForEachCandidateAddress returns whether the file could be read; addresses are batched as
        // they arrive.
        const bool opened = ForEachCandidateAddress(rescanFile, [&](uint64_t address) {
            block.push_back({address, 0, false});
            // A full batch of kWordReadBlock addresses is checked at once, so reads go out in
            // blocks rather than one by one.
            if (block.size() == kWordReadBlock) check();
        });
        // Flushes the last partial batch, e.g. 10 leftover addresses; with nothing queued it reads
        // nothing.
        check();
        // An unreadable file returns before ReportResult, so the output is never committed.
        if (!opened) {
            AppendReport("[ERROR] Khong doc duoc file: " + rescanFile);
            return;
        }
    }
    ReportResult(output, found, maxHp);
}
