#pragma once
// Hexadecimal text of numbers, as every message and file of the tool writes it, and the one
// reader of a hexadecimal digit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The digits upper-case hexadecimal is written with.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Upper-case hexadecimal without prefix or leading zeros ("%llX").
std::string HexU64(uint64_t value);

// The eight upper-case hex digits of `value` as eight characters in one word, the most
// significant first in memory order: no loop and no table per digit, for lists of
// millions of numbers.
inline uint64_t EightHexDigits(uint32_t value) {
    uint64_t n = value;  // nibble k of value into byte k
    n = (n | (n << 16)) & 0x0000FFFF0000FFFFull;
    n = (n | (n << 8)) & 0x00FF00FF00FF00FFull;
    n = (n | (n << 4)) & 0x0F0F0F0F0F0F0F0Full;
    // '0' + n, and 7 more for n >= 10 (bit 4 of n + 6), byte by byte without carries.
    const uint64_t letters = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    return __builtin_bswap64(n + 0x3030303030303030ull + letters * 7);
}
// The number of hex digits of a nonzero value.
inline size_t HexDigitCount(uint64_t value) { return static_cast<size_t>(67 - __builtin_clzll(value)) / 4; }
// Eight characters to `out`.
inline void StoreEightChars(char* out, uint64_t eightChars) { std::memcpy(out, &eightChars, sizeof eightChars); }
// HexU64's digits written at `out`; returns their count. Up to 16 bytes at `out` are
// overwritten.
inline size_t WriteHexU64(char* out, uint64_t value) {
    const auto high = static_cast<uint32_t>(value >> 32);
    const uint64_t low = EightHexDigits(static_cast<uint32_t>(value));
    if (high == 0) {
        const size_t n = value == 0 ? 1 : HexDigitCount(value);
        StoreEightChars(out, low >> (8 * (8 - n)));  // the last n of the eight digits
        return n;
    }
    const size_t n = HexDigitCount(high);
    StoreEightChars(out, EightHexDigits(high) >> (8 * (8 - n)));
    StoreEightChars(out + n, low);
    return n + 8;
}
// "0x" and the digits of HexU64: how messages show addresses.
std::string HexText(uint64_t value);
// Lower-case hexadecimal without leading zeros, the form of offsets.toml.
std::string HexLower(uint64_t value);
// Exactly `digits` upper-case digits (the low ones), padded with zeros.
std::string HexPadded(uint64_t value, size_t digits);

// The value of every character as a hexadecimal digit (either case), -1 for the others.
inline constexpr struct HexDigitTable {
    int8_t value[256];
    constexpr HexDigitTable() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                  : -1);
    }
} kHexDigits;

// The value of one hexadecimal digit (either case), or -1. A table rather than comparisons:
// lists of millions of lines are parsed a digit at a time, and digits and letters mix.
inline int HexDigitValue(char c) { return kHexDigits.value[static_cast<uint8_t>(c)]; }

// The value of one digit of base 10 or 16, or -1.
inline int DigitValue(char c, int base) {
    const int value = HexDigitValue(c);
    return value < base ? value : -1;
}

// The one reader of hexadecimal numbers in text: the digits that start `text` (either case,
// no prefix), read up to the first character that is no digit. Returns how many digits were
// read, 0 when there is none or the value does not fit 64 bits; `value` is set only then.
// Each format says what may come before and after the digits (a prefix, the end of a
// line, a longest count); the lenient command-line rule is numbers.h's.
inline size_t ReadHexDigits(std::string_view text, uint64_t& value) {
    uint64_t result = 0;
    size_t count = 0;
    for (; count < text.size(); ++count) {
        const int digit = HexDigitValue(text[count]);
        if (digit < 0) break;
        if (result >> 60) return 0;  // a 17th significant digit
        result = result << 4 | static_cast<uint64_t>(digit);
    }
    if (count != 0) value = result;
    return count;
}
