/*
 * Lenient strtoul-like parsers built on one shared scanner, ParseMagnitude, to which each caller
 * gives a base and a limit to saturate at, and strict readers that fail unless the whole text is
 * the number.
 */
#include "support/numbers.h"

#include <limits>

#include "core/hex.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The shared front of strtoul-like conversions: magnitude saturated at `limit`.
struct Parsed {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
};

Parsed ParseMagnitude(const std::string& text, int base, uint64_t limit) {
    Parsed result;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // The sign is only noted; the magnitude stays unsigned and callers negate it.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) result.negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it, so "0x" alone parses as its leading
    // 0.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2], 16) >= 0)
        i += 2;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) break;
        const auto d = static_cast<uint64_t>(digit);
        // Tests magnitude * base + d > limit without overflowing: with limit 4294967295 and base
        // 10, magnitude 429496729 and digit 6 exceed (4294967295 - 6) / 10 = 429496728. Digits
        // after an overflow are still consumed but leave the magnitude as it was.
        if (result.magnitude > (limit - d) / static_cast<uint64_t>(base))
            result.overflow = true;
        else
            result.magnitude = result.magnitude * static_cast<uint64_t>(base) + d;
    }
    return result;
}

}  // namespace

uint64_t ParseHex(const std::string& text) {
    const Parsed p = ParseMagnitude(text, 16, std::numeric_limits<uint64_t>::max());
    if (p.overflow) return std::numeric_limits<uint64_t>::max();
    // Negation wraps, so "-1" gives 0xFFFFFFFFFFFFFFFF.
    return p.negative ? (0 - p.magnitude) : p.magnitude;
}

namespace {
uint32_t ParseU32(const std::string& text, int base) {
    const Parsed p = ParseMagnitude(text, base, std::numeric_limits<uint32_t>::max());
    if (p.overflow) return std::numeric_limits<uint32_t>::max();
    // The limit keeps the magnitude within 32 bits, so this cast loses nothing.
    const auto magnitude = static_cast<uint32_t>(p.magnitude);
    return p.negative ? (0u - magnitude) : magnitude;
}
}  // namespace

uint32_t ParseDecimal(const std::string& text) { return ParseU32(text, 10); }

uint32_t ParseHex32(const std::string& text) { return ParseU32(text, 16); }

int32_t ParseInt(const std::string& text) {
    // A limit of 2^31 lets "-2147483648" parse without overflowing, while a positive 2^31 still
    // clamps to INT32_MAX.
    constexpr uint64_t kLimit = uint64_t{1} << 31;  // |INT32_MIN|
    const Parsed p = ParseMagnitude(text, 10, kLimit);
    // A magnitude of exactly 2^31 is mapped to INT32_MIN directly, because negating its int32_t
    // cast would overflow.
    if (p.negative)
        return p.overflow || p.magnitude == kLimit ? std::numeric_limits<int32_t>::min()
                                                   : -static_cast<int32_t>(p.magnitude);
    if (p.overflow || p.magnitude >= kLimit) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(p.magnitude);
}

namespace {
// Decimal digits, all of `text`, of a value of at most `max`.
bool ReadDecimalDigits(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, 10);
        if (digit < 0) return false;
        const auto d = static_cast<uint64_t>(digit);
        // The same bound as ParseMagnitude uses, but here passing max fails instead of saturating.
        if (value > (max - d) / 10) return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}
}  // namespace

bool ReadDecimalStrict(const std::string& text, uint64_t max, uint64_t& out) {
    return ReadDecimalDigits(text, max, out);
}

bool ReadHexStrict(const std::string& text, uint64_t& out) {
    // The text must be longer than the prefix, so "0x" alone is read as digits and fails.
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = std::string_view(text).substr(prefixed ? 2 : 0);
    uint64_t value = 0;
    // Every character after the prefix must be consumed as a hex digit; on failure `out` is not
    // touched.
    if (digits.empty() || ReadHexDigits(digits, value) != digits.size()) return false;
    out = value;
    return true;
}
