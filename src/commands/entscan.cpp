#include "commands/entscan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/hex.h"
#include "core/user_pointer.h"
#include "scan/pointer_pass.h"
#include "scan/word_reads.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

constexpr size_t kMaxCandidates = 16;
constexpr size_t kMaxListedEntries = 96;
constexpr uint64_t kMaxEntityPointer = kUserSpaceEnd - 1;
constexpr size_t kNameBytes = 512;
constexpr size_t kMinNameLength = 5;
// Cells holding one pointer value that are tried for its candidate (see EntScan).
constexpr size_t kMaxCellsPerValue = 4096;

struct EntityArrayCandidate {
    uint64_t slot = 0;
    uint64_t statOff = 0;
    int32_t hpOk = 0;
    int32_t readOk = 0;
    std::vector<std::pair<int32_t, uint64_t>> ptrs;
    std::vector<std::pair<int32_t, uint32_t>> hps;
};

bool IsPlausibleLife(uint32_t hp) { return hp >= 1 && hp <= 500; }

bool IsEntityPointer(uint64_t ent) { return ent >= kMinPointerValue && ent <= kMaxEntityPointer; }

// The cells of one pointer value, examined together. The player object is pointed at from
// many places, and neighbourhoods of cells side by side overlap and hold mostly the same
// entities: every cell and every entity's life is read once, in batches, however many
// neighbourhoods share it.
class ValueCells {
public:
    ValueCells(IMemoryReader& reader, const PointerHit* hits, size_t count, uint64_t lifeOffset) : statOff(lifeOffset) {
        for (size_t c = 0; c < count; ++c) {
            slots.push_back(hits[c].cell);
            for (int32_t j = -kEntScanSlotReach; j <= kEntScanSlotReach; ++j)
                cells.push_back({CellAt(hits[c].cell, j), 0, false});
        }
        SortUniqueByAddress(cells);
        ReadQwords(reader, cells);
        for (const QwordRead& cell : cells)
            if (cell.ok && IsEntityPointer(cell.value)) lives.push_back({cell.value + statOff, 0, false});
        SortUniqueByAddress(lives);
        ReadWords(reader, lives);
    }

    // The cell whose neighbours hold the most plausible lives, the first of equals winning.
    EntityArrayCandidate Best() const {
        size_t best = 0;
        int32_t bestCount = -1;
        for (size_t c = 0; c < slots.size(); ++c) {
            const int32_t count = Candidate(c, false).hpOk;
            if (count > bestCount) {
                best = c;
                bestCount = count;
            }
        }
        return Candidate(best, true);
    }

private:
    static uint64_t CellAt(uint64_t slot, int32_t j) { return slot + 8 * static_cast<int64_t>(j); }

    // The candidate the cell at `c` stands for; its lists are filled only when asked.
    EntityArrayCandidate Candidate(size_t c, bool withLists) const {
        EntityArrayCandidate candidate;
        candidate.slot = slots[c];
        candidate.statOff = statOff;
        // Every cell of the neighbourhood was listed, so they follow one another here
        // (cells are 8-byte aligned).
        const QwordRead* cell = FindRead(cells, CellAt(slots[c], -kEntScanSlotReach));
        for (int32_t j = -kEntScanSlotReach; j <= kEntScanSlotReach; ++j, ++cell) {
            if (cell->address != CellAt(slots[c], j)) cell = FindRead(cells, CellAt(slots[c], j));
            const uint64_t ent = cell->value;
            if (!cell->ok || !IsEntityPointer(ent)) continue;
            ++candidate.readOk;
            const WordRead* life = FindRead(lives, ent + statOff);
            if (!life->ok || !IsPlausibleLife(life->value)) continue;
            ++candidate.hpOk;
            if (withLists && candidate.ptrs.size() < kMaxListedEntries) {
                candidate.ptrs.emplace_back(j, ent);
                candidate.hps.emplace_back(j, life->value);
            }
        }
        return candidate;
    }

    uint64_t statOff;
    std::vector<uint64_t> slots;
    std::vector<QwordRead> cells;  // every cell of every neighbourhood, by address
    std::vector<WordRead> lives;   // the life word of every entity met, by address
};

// The first run of at least five printable characters in the entity's first 512 bytes. First
// 8 bytes that point at readable memory are the entity's vtable, whose bytes may pass for
// characters: the run is looked for past them.
std::string EntityName(IMemoryReader& reader, uint64_t ent) {
    char bytes[kNameBytes];
    if (!reader.Read(ent, bytes, sizeof bytes)) return "?";
    uint64_t first = 0;
    uint8_t probe = 0;
    std::memcpy(&first, bytes, sizeof first);
    const size_t from = IsValidUserPointer(first) && reader.Read(first, &probe, 1) ? sizeof first : 0;
    size_t start = from;
    for (size_t i = from; i <= sizeof bytes; ++i) {
        const bool printable = i < sizeof bytes && bytes[i] >= 0x20 && bytes[i] <= 0x7E;
        if (printable) continue;
        if (i - start >= kMinNameLength) return std::string(bytes + start, i - start);
        start = i + 1;
    }
    return "?";
}

}  // namespace

void EntScan(IMemoryReader& reader, uint64_t statAddr) {
    AppendReport("=== ENTSCAN statAddr=" + HexText(statAddr) + " ===");
    uint32_t curHP = 0;
    if (!reader.ReadValue(statAddr, curHP)) {
        AppendReport("[ERROR] Stat block khong con hop le (game relog?) - chay lai findplayer.");
        return;
    }
    AppendReport("  Stat block CON SONG, gia tri = " + std::to_string(curHP));
    std::vector<PointerHit> hits;
    ScanPointerPass(reader, {WindowAround(statAddr, kEntScanMaxStatOffset, 0x10)}, hits, "A");
    AppendReport("  Pass A: " + std::to_string(hits.size()) + " o nho chua con tro tro vao player entity object");
    if (hits.empty()) {
        AppendReport("[ENTSCAN DONE]");
        return;
    }
    // Closest pointer below the stat block first; equal values in cell order.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const PointerHit& a, const PointerHit& b) { return a.value > b.value; });
    std::vector<EntityArrayCandidate> candidates;
    for (size_t i = 0; i < hits.size();) {
        const uint64_t value = hits[i].value;
        size_t end = i;
        while (end < hits.size() && hits[end].value == value) ++end;
        const size_t group = i;
        i = end;
        if (value == 0 || value > statAddr || statAddr - value > kEntScanMaxStatOffset) continue;
        if (candidates.size() == kMaxCandidates) break;
        // One candidate per pointer value. The player object is pointed at from many
        // places (static cells, game state, the array itself): the cell whose neighbours
        // hold the most plausible lives stands for the value, the first of equals winning.
        const size_t cellCount = std::min(end - group, kMaxCellsPerValue);
        candidates.push_back(ValueCells(reader, &hits[group], cellCount, statAddr - value).Best());
        const EntityArrayCandidate& c = candidates.back();
        LogAndPrint("  Array@" + HexText(c.slot) + " statOff=" + HexText(c.statOff) + ": " + std::to_string(c.hpOk) +
                    "/" + std::to_string(c.readOk) + " HP hop le");
    }
    const EntityArrayCandidate* best = nullptr;
    for (const EntityArrayCandidate& c : candidates)
        if (!best || c.hpOk > best->hpOk) best = &c;
    if (!best || best->hpOk < kEntScanMinLiveEntities) {
        AppendReport("  Khong tim thay entity array hap dan - can mo rong cua so/offset.");
        AppendReport("[ENTSCAN DONE]");
        return;
    }
    AppendReport("  >>> ENTITY ARRAY TIM THAY! <<<");
    AppendReport("  Array slot (player entry) = " + HexText(best->slot));
    AppendReport("  statOff (HP offset trong entity) = " + HexText(best->statOff));
    AppendReport("  So entry doc duoc: " + std::to_string(best->readOk) +
                 " | HP hop le: " + std::to_string(best->hpOk));
    for (size_t k = 0; k < best->ptrs.size() && k < kEntScanPrintedEntities; ++k) {
        const auto [j, ent] = best->ptrs[k];
        LogAndPrint("    [" + std::to_string(j) + "] ent=" + HexText(ent) +
                    " HP=" + std::to_string(best->hps[k].second) + " name~\"" + EntityName(reader, ent) + "\"");
    }
    AppendReport("[ENTSCAN DONE]");
}

EntScanOptions ReadEntScanWords(const Arguments& args) { return {ParseHex(args[2])}; }
