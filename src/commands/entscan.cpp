#include "commands/entscan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/report_log.h"
#include "commands/pointer_pass.h"

namespace {

constexpr uint64_t kMaxStatOffset = 0x40000;
constexpr size_t kMaxCandidates = 16;
constexpr int32_t kSlotReach = 128;
constexpr size_t kMaxListedEntries = 96;
constexpr size_t kMaxPrintedEntries = 30;
constexpr int32_t kMinLiveEntities = 8;
constexpr uint64_t kMaxEntityPointer = 0x7FFFFFFEFFFF;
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

std::string Hex(uint64_t value) { return "0x" + HexU64(value); }

bool IsPlausibleLife(uint32_t hp) { return hp >= 1 && hp <= 500; }

EntityArrayCandidate Examine(IMemoryReader& reader, uint64_t slot, uint64_t statOff) {
    EntityArrayCandidate candidate;
    candidate.slot = slot;
    candidate.statOff = statOff;
    // The whole neighbourhood in one read when it is all readable; else cell by cell.
    constexpr size_t kCells = 2 * kSlotReach + 1;
    uint64_t cells[kCells];
    const uint64_t first = slot - 8 * kSlotReach;
    const bool whole = reader.Read(first, cells, sizeof cells);
    for (int32_t j = -kSlotReach; j <= kSlotReach; ++j) {
        uint64_t ent = 0;
        const auto index = static_cast<size_t>(j + kSlotReach);
        if (whole) ent = cells[index];
        else if (!reader.ReadValue(first + 8 * index, ent)) continue;
        if (ent < kMinPointerValue || ent > kMaxEntityPointer) continue;
        ++candidate.readOk;
        uint32_t hp = 0;
        if (!reader.ReadValue(ent + statOff, hp) || !IsPlausibleLife(hp)) continue;
        ++candidate.hpOk;
        if (candidate.ptrs.size() < kMaxListedEntries) {
            candidate.ptrs.emplace_back(j, ent);
            candidate.hps.emplace_back(j, hp);
        }
    }
    return candidate;
}

// The first run of at least five printable characters in the entity's first 512 bytes.
std::string EntityName(IMemoryReader& reader, uint64_t ent) {
    char bytes[kNameBytes];
    if (!reader.Read(ent, bytes, sizeof bytes)) return "?";
    size_t start = 0;
    for (size_t i = 0; i <= sizeof bytes; ++i) {
        const bool printable = i < sizeof bytes && bytes[i] >= 0x20 && bytes[i] <= 0x7E;
        if (printable) continue;
        if (i - start >= kMinNameLength) return std::string(bytes + start, i - start);
        start = i + 1;
    }
    return "?";
}

}  // namespace

void EntScan(IMemoryReader& reader, uint64_t statAddr) {
    AppendReport("=== ENTSCAN statAddr=" + Hex(statAddr) + " ===");
    uint32_t curHP = 0;
    if (!reader.ReadValue(statAddr, curHP)) {
        AppendReport("[ERROR] Stat block khong con hop le (game relog?) - chay lai findplayer.");
        return;
    }
    AppendReport("  Stat block CON SONG, gia tri = " + std::to_string(curHP));
    std::vector<PointerHit> hits;
    ScanPointerPass(reader, {WindowAround(statAddr, kMaxStatOffset, 0x10)}, hits, "A");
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
        if (value == 0 || value > statAddr || statAddr - value > kMaxStatOffset) continue;
        if (candidates.size() == kMaxCandidates) break;
        // One candidate per pointer value. The player object is pointed at from many
        // places (static cells, game state, the array itself): the cell whose neighbours
        // hold the most plausible lives stands for the value, the first of equals winning.
        EntityArrayCandidate best = Examine(reader, hits[group].cell, statAddr - value);
        for (size_t k = group + 1; k < end && k - group < kMaxCellsPerValue; ++k) {
            EntityArrayCandidate other = Examine(reader, hits[k].cell, statAddr - value);
            if (other.hpOk > best.hpOk) best = std::move(other);
        }
        candidates.push_back(std::move(best));
        const EntityArrayCandidate& c = candidates.back();
        LogAndPrint("  Array@" + Hex(c.slot) + " statOff=" + Hex(c.statOff) + ": " + std::to_string(c.hpOk) +
                    "/" + std::to_string(c.readOk) + " HP hop le");
    }
    const EntityArrayCandidate* best = nullptr;
    for (const EntityArrayCandidate& c : candidates)
        if (!best || c.hpOk > best->hpOk) best = &c;
    if (!best || best->hpOk < kMinLiveEntities) {
        AppendReport("  Khong tim thay entity array hap dan - can mo rong cua so/offset.");
        AppendReport("[ENTSCAN DONE]");
        return;
    }
    AppendReport("  >>> ENTITY ARRAY TIM THAY! <<<");
    AppendReport("  Array slot (player entry) = " + Hex(best->slot));
    AppendReport("  statOff (HP offset trong entity) = " + Hex(best->statOff));
    AppendReport("  So entry doc duoc: " + std::to_string(best->readOk) + " | HP hop le: " + std::to_string(best->hpOk));
    for (size_t k = 0; k < best->ptrs.size() && k < kMaxPrintedEntries; ++k) {
        const auto [j, ent] = best->ptrs[k];
        LogAndPrint("    [" + std::to_string(j) + "] ent=" + Hex(ent) + " HP=" + std::to_string(best->hps[k].second) +
                    " name~\"" + EntityName(reader, ent) + "\"");
    }
    AppendReport("[ENTSCAN DONE]");
}
