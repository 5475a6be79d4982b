/*
 * Builds hex text: upper-case through WriteHexU64 into a 16-byte buffer, lower-case through
 * std::to_chars, and fixed width by filling from the right.
 */
#include "core/hex.h"

#include <charconv>

std::string HexU64(uint64_t value) {
    char text[16];
    return std::string(text, WriteHexU64(text, value));
}

std::string HexText(uint64_t value) { return "0x" + HexU64(value); }

std::string HexLower(uint64_t value) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, result.ptr);
}

std::string HexPadded(uint64_t value, size_t digits) {
    std::string text(digits, '0');
    // Higher digits are dropped; e.g. 0x1234 with 2 digits gives "34".
    for (size_t i = digits; i-- > 0 && value != 0; value >>= 4) text[i] = kUpperHexDigits[value & 0xF];
    return text;
}
