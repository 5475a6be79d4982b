/*
 * Parses JSON strictly by recursive descent. ParseJson resets the output and runs a Reader over
 * the text. Reader::Value looks at the first character and hands off to Object, Array, String, a
 * literal or Number; each of these advances one shared byte position and fills the JsonValue tree
 * in place. The first failure records its reason and byte position, and every caller passes false
 * straight up, so the error names where reading stopped. String bytes are checked as whole UTF-8
 * sequences and escapes are decoded, with surrogate pairs joined; IsValidUtf8 runs the same
 * sequence check over a whole string.
 */
#include "fuzz/json_check.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence starting at text[i], 0 when there is none.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
    // The byte reads are unchecked: callers pass an i inside the text, and the length test below
    // guards the continuation bytes.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // Leads 0x80–0xC1 and 0xF5–0xFF reach the final else. The narrowed second-byte ranges reject
    // overlong forms (0xE0, 0xF0), UTF-16 surrogates (0xED) and code points above U+10FFFF (0xF4).
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead == 0xE0)
        length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC)
        length = 3;
    else if (lead == 0xED)
        length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF)
        length = 3;
    else if (lead == 0xF0)
        length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
        length = 4;
    else if (lead == 0xF4)
        length = 4, high = 0x8F;
    else
        return 0;
    // A sequence cut off by the end of the text fails before any continuation byte is read; for
    // example, lead 0xE2 at the last byte gives i + 3 > size.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    // Bytes after the second must be plain continuation bytes, 0x80–0xBF.
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// Encodes one code point by its size class. Its only caller is Escape, which passes at most
// U+10FFFF and never a lone surrogate. Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Holds a reference to the input, so the string must outlive the Reader; ParseJson keeps both on
// its own stack.
class Reader {
public:
    explicit Reader(const std::string& input) : text(input) {}

    // Blanks may come before and after the single value; any other byte after it fails.
    bool Document(JsonValue& out) {
        SkipBlanks();
        if (!Value(out, 0)) return false;
        SkipBlanks();
        return at == text.size() || Fail("text after the value");
    }
    std::string error;

private:
    // Value fails once depth passes this limit, which bounds the recursion on inputs such as a
    // long run of '['.
    static constexpr int kMaxDepth = 64;
    const std::string& text;
    size_t at = 0;

    // Only the first reason is kept, so an outer caller's failure cannot overwrite the precise
    // one. It always returns false, so callers can write return Fail(...).
    bool Fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(at);
        return false;
    }
    bool More() const { return at < text.size(); }
    // Unchecked; every caller tests More first.
    char Peek() const { return text[at]; }
    void SkipBlanks() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++at;
    }
    // Value only peeked at the first letter, so the whole word is compared; "tru" at the end of
    // the text fails on the missing byte.
    bool Literal(const char* word) {
        for (; *word; ++word, ++at)
            if (!More() || Peek() != *word) return Fail("bad literal");
        return true;
    }

    bool Value(JsonValue& out, int depth) {
        if (depth > kMaxDepth) return Fail("too deep");
        if (!More()) return Fail("value missing");
        switch (Peek()) {
            case '{': return Object(out, depth);
            case '[': return Array(out, depth);
            case '"': out.kind = JsonValue::Kind::String; return String(out.text);
            case 't':
                out.kind = JsonValue::Kind::Bool;
                out.flag = true;
                return Literal("true");
            case 'f':
                out.kind = JsonValue::Kind::Bool;
                out.flag = false;
                return Literal("false");
            case 'n': out.kind = JsonValue::Kind::Null; return Literal("null");
            // Any other first character is tried as a number, so a stray '}' in value position is
            // reported as "digit expected".
            default: out.kind = JsonValue::Kind::Number; return Number(out.text);
        }
    }

    bool Digits() {
        const size_t start = at;
        while (More() && Peek() >= '0' && Peek() <= '9') ++at;
        return at > start || Fail("digit expected");
    }

    // Follows the JSON number grammar: an optional minus, then either a lone 0 or digits, then an
    // optional fraction and exponent, each needing a digit. The text is kept as written ("-0.5e+3"
    // stays "-0.5e+3"). In "01", the number ends after the 0 and the caller rejects the 1.
    bool Number(std::string& out) {
        const size_t start = at;
        if (More() && Peek() == '-') ++at;
        if (More() && Peek() == '0')
            ++at;
        else if (!Digits())
            return false;
        if (More() && Peek() == '.') {
            ++at;
            if (!Digits()) return false;
        }
        if (More() && (Peek() == 'e' || Peek() == 'E')) {
            ++at;
            if (More() && (Peek() == '+' || Peek() == '-')) ++at;
            if (!Digits()) return false;
        }
        out = text.substr(start, at - start);
        return true;
    }

    // Reads exactly four hex digits of either case and leaves at just past the fourth; "00e9"
    // gives 0xE9.
    bool Hex4(uint32_t& code) {
        code = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            if (!More()) return Fail("short \\u escape");
            const char c = Peek();
            uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                return Fail("bad \\u escape");
            code = code * 16 + digit;
        }
        return true;
    }

    // Called with at just past the backslash.
    bool Escape(std::string& out) {
        if (!More()) return Fail("escape cut");
        const char c = text[at++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return Fail("unknown escape");
        }
        uint32_t code = 0;
        if (!Hex4(code)) return false;
        // A low surrogate is only allowed as the second half of a pair, which the next branch
        // handles.
        if (code >= 0xDC00 && code <= 0xDFFF) return Fail("lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (!(More() && Peek() == '\\' && at + 1 < text.size() && text[at + 1] == 'u'))
                return Fail("lone high surrogate");
            at += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        return true;
    }

    // Called with at on the opening quote. out is cleared so that it holds only this string.
    bool String(std::string& out) {
        out.clear();
        ++at;  // the opening quote
        while (true) {
            if (!More()) return Fail("string not closed");
            const auto c = static_cast<uint8_t>(Peek());
            if (c == '"') {
                ++at;
                return true;
            }
            // JSON forbids raw bytes below 0x20 inside a string. Other bytes, apart from the quote
            // and the backslash, are copied as whole UTF-8 sequences.
            if (c < 0x20) return Fail("raw control character in a string");
            if (c == '\\') {
                ++at;
                if (!Escape(out)) return false;
                continue;
            }
            const size_t length = Utf8SequenceAt(text, at);
            if (length == 0) return Fail("invalid UTF-8");
            out.append(text, at, length);
            at += length;
        }
    }

    bool Array(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Array;
        ++at;
        SkipBlanks();
        if (More() && Peek() == ']') {
            ++at;
            return true;
        }
        while (true) {
            SkipBlanks();
            // The element is appended before it is parsed so it can be filled in place; on failure
            // it stays in items, partly filled.
            out.items.emplace_back();
            // After a ',', a value is required, so "[1,]" fails here with "digit expected".
            if (!Value(out.items.back(), depth + 1)) return false;
            SkipBlanks();
            if (!More()) return Fail("array not closed");
            if (Peek() == ']') {
                ++at;
                return true;
            }
            if (Peek() != ',') return Fail("',' or ']' expected");
            ++at;
        }
    }

    // Keys and values are pushed in pairs, so keys[i] belongs to items[i]. Repeated keys are all
    // kept.
    bool Object(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Object;
        ++at;
        SkipBlanks();
        if (More() && Peek() == '}') {
            ++at;
            return true;
        }
        while (true) {
            SkipBlanks();
            if (!More() || Peek() != '"') return Fail("key expected");
            out.keys.emplace_back();
            if (!String(out.keys.back())) return false;
            SkipBlanks();
            if (!More() || Peek() != ':') return Fail("':' expected");
            ++at;
            SkipBlanks();
            out.items.emplace_back();
            if (!Value(out.items.back(), depth + 1)) return false;
            SkipBlanks();
            if (!More()) return Fail("object not closed");
            if (Peek() == '}') {
                ++at;
                return true;
            }
            if (Peek() != ',') return Fail("',' or '}' expected");
            ++at;
        }
    }
};

}  // namespace

// Scans in key order, so with a repeated key the first one wins. For a non-object, keys is empty
// and the result is null.
const JsonValue* JsonValue::Find(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

// out is reset first so nothing from an earlier call lingers. Only Fail writes error, so error is
// empty on success.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error) {
    out = JsonValue{};
    Reader reader(text);
    const bool ok = reader.Document(out);
    error = reader.error;
    return ok;
}

// Steps through whole sequences from the start; the empty string counts as valid.
bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}
