/*
 * Serializes a LiveLabelReport into indented JSON text and writes it to disk with one
 * WriteWholeFile call. JsonLines writes each `"key": value` line at a fixed indent and adds a
 * trailing comma unless told the item is last, so every writer passes last=true on its final item.
 * JsonString escapes quotes, backslashes and control bytes, and passes on only well-formed UTF-8,
 * which it checks with Utf8SequenceLength. WriteList wraps each hit or label in braces and puts
 * commas between them. LocalTimestamp supplies the text the report carries as generated_at.
 */
#include "labels/live_label_file.h"

#include <ctime>
#include <sstream>

#include "core/files.h"
#include "core/hex.h"
#include "support/replacing_file.h"

namespace {

// Writes one object's or list's items, a comma after every item but the last.
class JsonLines {
public:
    explicit JsonLines(std::ostringstream& stream) : out(stream) {}

    // `value` is written exactly as given, so callers must already have made it a JSON literal
    // (JsonString, JsonNumber or JsonBool); only the key is quoted here.
    void Item(int indent, const std::string& key, const std::string& value, bool last = false) {
        out << std::string(static_cast<size_t>(indent), ' ') << JsonString(key) << ": " << value << (last ? "" : ",")
            << '\n';
    }
    void Line(int indent, const std::string& text) {
        out << std::string(static_cast<size_t>(indent), ' ') << text << '\n';
    }

private:
    // This is a reference, so the stream given to the constructor must outlive this writer, as
    // `text` does in WriteLiveLabelFile.
    std::ostringstream& out;
};

// JSON is UTF-8: a byte that starts no well-formed sequence (text in another encoding,
// from a hand-written offsets file) is written as U+FFFD rather than passed on raw.
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence that starts at text[i] (a byte of 0x80 or
// more), or 0: stray continuation bytes, cut or overlong sequences, surrogates and values
// above U+10FFFF start none.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const auto byteAt = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byteAt(i);
    size_t length = 0;
    // The lead byte narrows the range of the second byte: E0 needs A0..BF (no overlong three-byte
    // forms), ED needs 80..9F (no surrogates), F0 needs 90..BF (no overlong four-byte forms) and
    // F4 needs 80..8F (nothing above U+10FFFF). Leads C0, C1 and F5..FF reach the else branch and
    // start nothing.
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead == 0xE0)
        length = 3, low = 0xA0;
    else if (lead == 0xED)
        length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
        length = 3;
    else if (lead == 0xF0)
        length = 4, low = 0x90;
    else if (lead == 0xF4)
        length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
        length = 4;
    else
        return 0;
    // The size test runs before byteAt(i + 1), so a sequence cut short by the end of the text is
    // never read past. For example, "\xE2\x82" at i=0 has 2 bytes left against a length of 3, so
    // the result is 0 and the lead becomes U+FFFD.
    if (text.size() - i < length || byteAt(i + 1) < low || byteAt(i + 1) > high) return 0;
    // Bytes after the second only need to be continuation bytes 80..BF; their range no longer
    // depends on the lead.
    for (size_t k = 2; k < length; ++k)
        if (byteAt(i + k) < 0x80 || byteAt(i + k) > 0xBF) return 0;
    return length;
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

template <typename Number>
std::string JsonNumber(Number value) {
    // std::to_string gives plain decimal for every integer type used here, including the -1 of an
    // offset that was not found.
    return std::to_string(value);
}

// Indent 6 places these lines inside the braces that WriteList opens at indent 4. Only
// life_describe, written last, has no comma. entity_map_at is never written.
void WriteHit(JsonLines& json, const LabelHit& hit) {
    json.Item(6, "kind", JsonString(hit.kind));
    json.Item(6, "index", JsonNumber(hit.index));
    json.Item(6, "rva", JsonString(HexText(hit.rva)));
    json.Item(6, "heap_ptr", JsonString(HexText(hit.heap_ptr)));
    json.Item(6, "readable", JsonBool(hit.readable));
    json.Item(6, "valid_ingame", JsonBool(hit.valid_ingame));
    json.Item(6, "player_resolved", JsonBool(hit.player_resolved));
    json.Item(6, "entity_map_resolved", JsonBool(hit.entity_map_resolved));
    json.Item(6, "entity_map_cap", JsonNumber(hit.entity_map_cap));
    json.Item(6, "entity_map_count", JsonNumber(hit.entity_map_count));
    json.Item(6, "player_max_hp", JsonNumber(hit.player_max_hp));
    json.Item(6, "life_matched", JsonBool(hit.life_matched));
    json.Item(6, "es_offset", JsonNumber(hit.es_offset));
    json.Item(6, "ward_offset", JsonNumber(hit.ward_offset));
    json.Item(6, "mana_offset", JsonNumber(hit.mana_offset));
    json.Item(6, "spirit_offset", JsonNumber(hit.spirit_offset));
    json.Item(6, "es_max", JsonNumber(hit.es_max));
    json.Item(6, "ward_max", JsonNumber(hit.ward_max));
    json.Item(6, "mana_max", JsonNumber(hit.mana_max));
    json.Item(6, "spirit_cur", JsonNumber(hit.spirit_cur));
    json.Item(6, "spirit_max", JsonNumber(hit.spirit_max));
    json.Item(6, "pattern", JsonString(hit.pattern));
    json.Item(6, "rip_offset", JsonNumber(hit.rip_offset));
    json.Item(6, "match_va", JsonString(HexText(hit.match_va)));
    json.Item(6, "es_dword_hits", JsonNumber(hit.es_dword_hits));
    json.Item(6, "chunk_reads_fail", JsonNumber(hit.chunk_reads_fail));
    json.Item(6, "life_describe", JsonString(hit.life_describe), true);
}

void WriteLabel(JsonLines& json, const Label& label) {
    json.Item(6, "target", JsonString(label.target));
    json.Item(6, "kind", JsonString(label.kind));
    json.Item(6, "index", JsonNumber(label.index));
    json.Item(6, "rva", JsonString(HexText(label.rva)));
    json.Item(6, "evidence", JsonString(label.evidence), true);
}

// writeItem must give its own last item last=true, because the closing brace line follows at once.
// An empty vector writes nothing, so "[" and "]" end up on adjacent lines.
template <typename Item, typename WriteItem>
void WriteList(JsonLines& json, const std::vector<Item>& items, WriteItem writeItem) {
    for (size_t i = 0; i < items.size(); ++i) {
        json.Line(4, "{");
        writeItem(json, items[i]);
        json.Line(4, i + 1 < items.size() ? "}," : "}");
    }
}

}  // namespace

// A null from std::localtime, or a zero from strftime because the text did not fit in 64 bytes,
// gives an empty string rather than a partial one.
std::string LocalTimestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char text[64] = {};
    if (!local || std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", local) == 0) return {};
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    static const char* const digits = "0123456789abcdef";
                    out += "\\u00";
                    out += digits[byte >> 4];
                    out += digits[byte & 0xF];
                } else if (byte < 0x80) {
                    out += c;
                } else if (const size_t length = Utf8SequenceLength(text, i); length == 0) {
                    out += kReplacementCharacter;
                } else {
                    out.append(text, i, length);
                    i += length - 1;
                }
        }
    }
    return out + "\"";
}

// The whole document is built in memory before the single write. The operating-system code placed
// in `error` is dropped, and only the bool is returned.
bool WriteLiveLabelFile(const LiveLabelReport& report, const std::string& path) {
    std::ostringstream text;
    JsonLines json(text);
    json.Line(0, "{");
    json.Item(2, "schema", JsonString("kelvane.live_label/v1"));
    json.Item(2, "generated_at", JsonString(report.generated_at));
    json.Item(2, "pid", JsonNumber(report.pid));
    json.Item(2, "build_id", JsonString(report.build_id));
    json.Item(2, "build_match", JsonString(report.build_match));
    json.Item(2, "module_base", JsonString(HexText(report.module_base)));
    json.Item(2, "module_size", JsonString(HexText(report.module_size)));
    json.Item(2, "entity_map_offset", JsonString(HexText(report.entity_map_offset)));
    // The nested "expected" object is opened and closed by hand, so max_spirit is marked last and
    // the closing "}," carries the comma needed before "hits".
    json.Line(2, "\"expected\": {");
    const vitals_fingerprint::Expected& e = report.expected;
    json.Item(4, "max_hp", JsonNumber(e.maxHp));
    json.Item(4, "max_es", JsonNumber(e.maxEs));
    json.Item(4, "max_ward", JsonNumber(e.maxWard));
    json.Item(4, "max_mana", JsonNumber(e.maxMana));
    json.Item(4, "cur_spirit", JsonNumber(e.curSpirit));
    json.Item(4, "max_spirit", JsonNumber(e.maxSpirit), true);
    json.Line(2, "},");
    json.Line(2, "\"hits\": [");
    WriteList(json, report.hits, WriteHit);
    json.Line(2, "],");
    json.Line(2, "\"labels\": [");
    WriteList(json, report.labels, WriteLabel);
    // "labels" is the final member, so its closing bracket takes no comma.
    json.Line(2, "]");
    json.Line(0, "}");

    uint32_t error = 0;
    return WriteWholeFile(PathFromUtf8(path), text.str(), WriteAs::Text, error);
}
