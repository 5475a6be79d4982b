#pragma once
// The live label file: what one label-registry run tried and found, as JSON for the
// companion program ("kelvane.live_label/v1").

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex.h"
#include "vitals/vitals_fingerprint.h"

// One candidate root and what was learned from it.
struct LabelHit {
    std::string kind;  // static_root, aob_pattern, compiled_ingame_aob, heap_fingerprint
    int32_t index = 0;
    uint64_t rva = 0;
    uint64_t heap_ptr = 0;
    bool readable = false;
    bool valid_ingame = false;
    bool player_resolved = false;
    bool entity_map_resolved = false;
    uint32_t entity_map_cap = 0;
    uint32_t entity_map_count = 0;
    uint64_t entity_map_at = 0;  // offset of the map pointer in the state object; not in the file
    uint32_t player_max_hp = 0;
    bool life_matched = false;
    int32_t es_offset = -1;
    int32_t ward_offset = -1;
    int32_t mana_offset = -1;
    int32_t spirit_offset = -1;
    uint32_t es_max = 0;
    uint32_t ward_max = 0;
    uint32_t mana_max = 0;
    uint32_t spirit_cur = 0;
    uint32_t spirit_max = 0;
    std::string pattern;
    int32_t rip_offset = 0;
    uint64_t match_va = 0;
    uint64_t es_dword_hits = 0;
    uint64_t chunk_reads_fail = 0;
    std::string life_describe;
};

// One assigned label; "relative_offset" labels give an offset from the object in `evidence`.
struct Label {
    std::string target;
    std::string kind;
    int32_t index = 0;
    uint64_t rva = 0;
    std::string evidence;
};

struct LiveLabelReport {
    std::string generated_at;
    uint32_t pid = 0;
    std::string build_id;
    std::string build_match;
    uint64_t module_base = 0;
    uint64_t module_size = 0;
    std::vector<LabelHit> hits;
    std::vector<Label> labels;
    uint64_t entity_map_offset = 0;
    vitals_fingerprint::Expected expected;
};

// Replaces the file at `path` (UTF-8) with the report; false when it cannot be written.
bool WriteLiveLabelFile(const LiveLabelReport& report, const std::string& path);

// The local time as "%d/%m/%Y %H:%M:%S".
std::string LocalTimestamp();
// A JSON string literal of `text`, quotes included.
std::string JsonString(const std::string& text);
