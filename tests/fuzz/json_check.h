#pragma once
// A strict JSON reader (RFC 8259, UTF-8 text) for checking what the tool writes: any
// deviation is an error, and strings come back decoded.

#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    std::string text;               // a number as written, or a decoded string (UTF-8)
    std::vector<std::string> keys;  // an object's keys, in order
    std::vector<JsonValue> items;   // an array's elements or an object's values

    // The value of `key` in an object, or null.
    const JsonValue* Find(const std::string& key) const;
};

// One JSON value and nothing after it but white space. False with a reason otherwise.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error);

// Well-formed UTF-8: no stray or truncated sequence, no overlong form, no surrogate, nothing
// above U+10FFFF.
bool IsValidUtf8(const std::string& text);
