#include "labels/label_resolution.h"

#include "core/byte_pattern.h"
#include "core/hex.h"
#include "core/user_pointer.h"
#include "labels/pe_fingerprint.h"
#include "vitals/life_match.h"
#include "vitals/memory_scans.h"

using vitals_fingerprint::Expected;
using vitals_fingerprint::LifeMatch;

namespace {

constexpr uint64_t kHeapFallbackHits = 8;
constexpr int64_t kLocalPlayerOffset = 16;

void CopyMatch(LabelHit& hit, const LifeMatch& m) {
    hit.life_matched = true;
    hit.player_max_hp = m.maxHp;
    hit.es_offset = m.es.offset;
    hit.ward_offset = m.ward.offset;
    hit.mana_offset = m.mana.offset;
    hit.spirit_offset = m.spirit.offset;
    hit.es_max = m.es.max;
    hit.ward_max = m.ward.max;
    hit.mana_max = m.mana.max;
    hit.spirit_cur = m.spirit.cur;
    hit.spirit_max = m.spirit.max;
}

// The static pointer at `cell`: the candidate in-game state object.
void ReadRoot(IMemoryReader& reader, uint64_t cell, LabelHit& hit) {
    uint64_t value = 0;
    if (!reader.ReadValue(cell, value)) return;
    hit.heap_ptr = value;
    hit.readable = IsValidUserPointer(value);
}

// A signature candidate: where it matches, the RIP-relative cell it loads from, and that
// cell's pointer.
void TrySignature(IMemoryReader& reader, const ModuleInfo& module, const BytePattern& pattern, uint64_t ripOffset,
                  GameStateResolver& resolver, LabelHit& hit, const Expected* expected) {
    const uint64_t va = ScanModuleFirst(reader, module, pattern, kModuleScanChunk);
    hit.match_va = va;
    if (va == 0) return;
    const uint64_t cell = ResolveRipRelative(reader, va, ripOffset);
    if (cell >= module.base) hit.rva = cell - module.base;
    ReadRoot(reader, cell, hit);
    ResolveHit(resolver, reader, hit, expected);
}

void FinishCandidate(LiveLabelReport& report, LabelHit& hit, const Expected* expected) {
    if (hit.valid_ingame || hit.life_matched) AddHitLabels(report, hit, expected);
    report.hits.push_back(hit);
}

void HeapFallback(IMemoryReader& reader, LiveLabelReport& report, const Expected& expected) {
    LabelHit hit;
    hit.kind = "heap_fingerprint";
    vitals_fingerprint::ScanStats stats;
    const std::vector<LifeMatch> found = vitals_fingerprint::ScanHeap(reader, expected, kHeapFallbackHits, &stats);
    hit.es_dword_hits = stats.wordHits;
    hit.chunk_reads_fail = stats.chunkFail;
    if (!found.empty()) {
        const LifeMatch& m = found.front();
        CopyMatch(hit, m);
        hit.readable = true;
        hit.heap_ptr = m.address;
        hit.life_describe = vitals_fingerprint::DescribeLife(m);
        AddLabel(report, "EnergyShield", hit.es_offset, 0, "HeapFingerprint ES (no static root)");
        AddLabel(report, "Ward", hit.ward_offset, 0, "HeapFingerprint Ward (no static root)");
        AddLabel(report, "Mana", hit.mana_offset, 0, "HeapFingerprint Mana (no static root)");
        AddLabel(report, "Spirit", hit.spirit_offset, 0, "HeapFingerprint Spirit (no static root)");
    }
    report.hits.push_back(hit);
}

}  // namespace

void AddLabel(LiveLabelReport& report, const std::string& target, int64_t offset, int32_t index,
              const std::string& evidence) {
    if (offset < 0) return;
    report.labels.push_back({target, "relative_offset", index, static_cast<uint64_t>(offset), evidence});
}

void AddHitLabels(LiveLabelReport& report, const LabelHit& hit, const Expected* expected) {
    if (!expected || !hit.life_matched || hit.rva == 0) return;
    Label state{"InGameState", hit.kind, hit.index, hit.rva, "LifeFingerprint CI+ES+Ward+Mana+Spirit"};
    AddLabel(report, "LocalPlayer", kLocalPlayerOffset, hit.index, "InGameState+0x10 + LifeFingerprint");
    AddLabel(report, "EnergyShield", hit.es_offset, hit.index, "LifeComponent ES pair");
    AddLabel(report, "Ward", hit.ward_offset, hit.index, "LifeComponent Ward pair");
    AddLabel(report, "Mana", hit.mana_offset, hit.index, "LifeComponent Mana pair");
    AddLabel(report, "Spirit", hit.spirit_offset, hit.index, "LifeComponent Spirit pair");
    if (hit.entity_map_resolved) {
        // The offset at which the map was found, not the usual one: the two differ when the
        // offsets file moved it or the resolver found it by its fallbacks.
        const uint64_t at = hit.entity_map_at;
        state.evidence += "+ResolveEntityMap";
        if (report.entity_map_offset == 0) report.entity_map_offset = at;
        AddLabel(report, "EntityMap", static_cast<int64_t>(at), hit.index,
                 "InGameState+" + HexText(at) + " ResolveEntityMap");
    }
    report.labels.push_back(state);
}

void ResolveHit(GameStateResolver& resolver, IMemoryReader& reader, LabelHit& hit, const Expected* expected) {
    if (hit.heap_ptr == 0 || !IsValidUserPointer(hit.heap_ptr)) return;
    if (!expected) {
        if (!resolver.IsValidInGameState(hit.heap_ptr)) return;
        hit.valid_ingame = true;
        PlayerVitals vitals;
        if (resolver.ResolvePlayer(hit.heap_ptr, vitals)) {
            hit.player_resolved = true;
            hit.player_max_hp = vitals.maxHp;
        }
    } else {
        LifeMatch match;
        if (vitals_fingerprint::FindLifeNearPlayer(reader, hit.heap_ptr, *expected, match)) {
            CopyMatch(hit, match);
            hit.life_describe = vitals_fingerprint::DescribeLife(match);
            hit.valid_ingame = true;
            hit.player_resolved = true;
        }
    }
    uint64_t map = 0;
    uint32_t capacity = 0, count = 0;
    if (resolver.ResolveEntityMap(hit.heap_ptr, map, capacity, count)) {
        hit.entity_map_resolved = true;
        hit.entity_map_cap = capacity;
        hit.entity_map_count = count;
        hit.entity_map_at = resolver.EntityMapOffset();
    }
}

LabelHit ResolveStaticRoot(GameStateResolver& resolver, IMemoryReader& reader, const ModuleInfo& module, uint64_t rva,
                           int32_t index, const Expected* expected) {
    LabelHit hit;
    hit.kind = "static_root";
    hit.index = index;
    hit.rva = rva;
    ReadRoot(reader, module.base + rva, hit);
    ResolveHit(resolver, reader, hit, expected);
    return hit;
}

bool IsInGameState(const LabelHit& hit, const Expected* expected) {
    return expected ? hit.life_matched : hit.valid_ingame;
}

bool ResolveLabels(IMemoryReader& reader, const OffsetsFile& offsets, const ModuleInfo& module, LiveLabelReport& report,
                   const Expected* expected) {
    report.generated_at = LocalTimestamp();
    report.pid = reader.pid;
    report.module_base = module.base;
    report.module_size = module.size;
    report.expected = expected ? *expected : Expected{};
    report.entity_map_offset = 0;
    report.hits.clear();
    report.labels.clear();

    GameStateResolver resolver(reader, ResolverConfig{});
    if (offsets.entityMapOffset != 0) resolver.SetEntityMapOffset(offsets.entityMapOffset);

    int32_t index = 0;
    for (const uint64_t root : offsets.StaticRoots()) {
        LabelHit hit = ResolveStaticRoot(resolver, reader, module, root, ++index, expected);
        FinishCandidate(report, hit, expected);
    }

    std::vector<AobEntry> signatures = offsets.AobEntries();
    signatures.push_back({0, kCompiledInGamePattern, 3});
    for (size_t i = 0; i < signatures.size(); ++i) {
        const AobEntry& entry = signatures[i];
        const bool compiled = i + 1 == signatures.size();
        LabelHit hit;
        hit.kind = compiled ? "compiled_ingame_aob" : "aob_pattern";
        hit.index = entry.index;
        hit.pattern = entry.pattern;
        hit.rip_offset = static_cast<int32_t>(entry.ripOffset);
        const BytePattern pattern = ParsePattern(entry.pattern);
        if (!pattern.IsValid()) {
            report.hits.push_back(hit);
            continue;
        }
        TrySignature(reader, module, pattern, entry.ripOffset, resolver, hit, expected);
        FinishCandidate(report, hit, expected);
    }

    bool matched = false;
    for (const LabelHit& hit : report.hits) matched = matched || hit.life_matched;
    if (expected && !matched) HeapFallback(reader, report, *expected);
    return true;
}
