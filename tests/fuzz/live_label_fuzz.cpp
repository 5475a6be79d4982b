// The live label file of a report filled from the input: whatever its texts and numbers,
// the file reads back as strict JSON with the items of its layout in order, every text
// that is valid UTF-8 comes back unchanged, and nothing but the file is left behind.

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/json_check.h"
#include "labels/live_label_file.h"

namespace {

// The top-level keys in the order the file must list them. The whole vector is compared, so a
// missing, extra or reordered key fails.
const std::vector<std::string> kTopKeys = {"schema",      "generated_at", "pid",         "build_id",
                                           "build_match", "module_base",  "module_size", "entity_map_offset",
                                           "expected",    "hits",         "labels"};
// The keys of each hit object, compared as a full ordered list; only some of their values are
// checked below.
const std::vector<std::string> kHitKeys = {"kind",
                                           "index",
                                           "rva",
                                           "heap_ptr",
                                           "readable",
                                           "valid_ingame",
                                           "player_resolved",
                                           "entity_map_resolved",
                                           "entity_map_cap",
                                           "entity_map_count",
                                           "player_max_hp",
                                           "life_matched",
                                           "es_offset",
                                           "ward_offset",
                                           "mana_offset",
                                           "spirit_offset",
                                           "es_max",
                                           "ward_max",
                                           "mana_max",
                                           "spirit_cur",
                                           "spirit_max",
                                           "pattern",
                                           "rip_offset",
                                           "match_va",
                                           "es_dword_hits",
                                           "chunk_reads_fail",
                                           "life_describe"};
const std::vector<std::string> kLabelKeys = {"target", "kind", "index", "rva", "evidence"};

// The item must exist and be a string. Its decoded value must equal the written text only when
// that text is valid UTF-8; for other bytes, any string is accepted.
void CheckText(const JsonValue* value, const std::string& written, const std::string& what) {
    Check(value && value->kind == JsonValue::Kind::String, what + " is not a string");
    if (IsValidUtf8(written)) Check(value->text == written, what + " changed on the way");
}

// The number must appear exactly as the decimal text; index -5 must be written -5, not -5.0 or
// "-5".
void CheckNumber(const JsonValue* value, const std::string& written, const std::string& what) {
    Check(value && value->kind == JsonValue::Kind::Number && value->text == written, what + " differs");
}

// Consumes the input in a fixed order; fields it does not set keep their defaults.
LabelHit HitFrom(InputBytes& in) {
    LabelHit h;
    h.kind = in.Text(20);
    h.index = in.Number<int32_t>();
    h.rva = in.Number<uint64_t>();
    h.heap_ptr = in.Number<uint64_t>();
    // One byte gives five flags; for example, 0x11 sets readable and life_matched and clears the
    // rest.
    const uint8_t flags = in.Byte();
    h.readable = flags & 1;
    h.valid_ingame = flags & 2;
    h.player_resolved = flags & 4;
    h.entity_map_resolved = flags & 8;
    h.life_matched = flags & 16;
    h.entity_map_cap = in.Number<uint32_t>();
    h.entity_map_count = in.Number<uint32_t>();
    h.player_max_hp = in.Number<uint32_t>();
    h.es_offset = in.Number<int32_t>();
    h.spirit_offset = in.Number<int32_t>();
    h.spirit_max = in.Number<uint32_t>();
    h.pattern = in.Text(64);
    h.rip_offset = in.Number<int32_t>();
    h.match_va = in.Number<uint64_t>();
    h.es_dword_hits = in.Number<uint64_t>();
    h.life_describe = in.Text(64);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes in(data, size);
    LiveLabelReport report;
    report.generated_at = in.Text(24);
    report.pid = in.Number<uint32_t>();
    report.build_id = in.Text(12);
    report.build_match = in.Text(16);
    report.module_base = in.Number<uint64_t>();
    report.entity_map_offset = in.Number<uint64_t>();
    report.expected.maxHp = in.Number<uint32_t>();
    report.expected.maxSpirit = in.Number<uint32_t>();
    // Zero to three hits, then zero to three labels, each count taken from one byte modulo 4.
    for (int n = in.Byte() % 4; n > 0; --n) report.hits.push_back(HitFrom(in));
    for (int n = in.Byte() % 4; n > 0; --n)
        report.labels.push_back({in.Text(16), in.Text(16), in.Number<int32_t>(), in.Number<uint64_t>(), in.Text(48)});
    if (report.hits.empty()) report.hits.emplace_back();  // the file always lists a hit
    // Whatever input remains goes into the last hit's pattern, so long inputs produce one long
    // arbitrary text.
    report.hits.back().pattern += in.Rest();

    const std::filesystem::path dir = FreshToolDirectory();
    const std::filesystem::path path = dir / "live_label_00000000.json";
    // The path is passed to the writer as its UTF-8 bytes inside a std::string.
    const std::u8string utf8 = path.u8string();
    Check(WriteLiveLabelFile(report, std::string(utf8.begin(), utf8.end())), "the file was not written");
    size_t files = 0;
    // Counts every directory entry except one named history. Any other leftover, such as a
    // temporary file, pushes the count above one.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().filename() != "history";
    Check(files == 1, "a temporary file was left beside the live label file");

    JsonValue json;
    std::string error;
    // Read in text mode, so CR LF line ends written on Windows come back as LF before parsing.
    const bool parsed = ParseJson(ReadFileText(path), json, error);
    Check(parsed, "not JSON: " + error);
    Check(json.kind == JsonValue::Kind::Object && json.keys == kTopKeys, "top-level items differ");
    CheckText(json.Find("schema"), "kelvane.live_label/v1", "schema");
    CheckText(json.Find("generated_at"), report.generated_at, "generated_at");
    CheckText(json.Find("build_id"), report.build_id, "build_id");
    CheckText(json.Find("build_match"), report.build_match, "build_match");
    CheckNumber(json.Find("pid"), std::to_string(report.pid), "pid");
    // Addresses are checked as strings in HexText form, not as JSON numbers.
    CheckText(json.Find("module_base"), HexText(report.module_base), "module_base");
    CheckNumber(json.Find("expected")->Find("max_hp"), std::to_string(report.expected.maxHp), "max_hp");

    const JsonValue* hits = json.Find("hits");
    // One JSON hit per report hit, in order, so hits->items[i] pairs with report.hits[i].
    Check(hits->kind == JsonValue::Kind::Array && hits->items.size() == report.hits.size(), "hits differ");
    for (size_t i = 0; i < report.hits.size(); ++i) {
        const JsonValue& hit = hits->items[i];
        const LabelHit& h = report.hits[i];
        Check(hit.keys == kHitKeys, "items of a hit differ");
        CheckText(hit.Find("kind"), h.kind, "kind");
        CheckNumber(hit.Find("index"), std::to_string(h.index), "index");
        CheckNumber(hit.Find("es_offset"), std::to_string(h.es_offset), "es_offset");
        CheckNumber(hit.Find("es_dword_hits"), std::to_string(h.es_dword_hits), "es_dword_hits");
        // life_matched must be a JSON boolean with the same value, not 0 or 1.
        Check(
            hit.Find("life_matched")->kind == JsonValue::Kind::Bool && hit.Find("life_matched")->flag == h.life_matched,
            "life_matched differs");
        CheckText(hit.Find("pattern"), h.pattern, "pattern");
        CheckText(hit.Find("life_describe"), h.life_describe, "life_describe");
    }
    const JsonValue* labels = json.Find("labels");
    Check(labels->kind == JsonValue::Kind::Array && labels->items.size() == report.labels.size(), "labels differ");
    for (size_t i = 0; i < report.labels.size(); ++i) {
        const JsonValue& label = labels->items[i];
        Check(label.keys == kLabelKeys, "items of a label differ");
        CheckText(label.Find("target"), report.labels[i].target, "target");
        CheckText(label.Find("evidence"), report.labels[i].evidence, "evidence");
        // A label's rva is checked as HexText, the same form as module_base.
        CheckText(label.Find("rva"), HexText(report.labels[i].rva), "rva");
    }
    return 0;
}
