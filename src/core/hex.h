#pragma once
// Hexadecimal text of numbers, as every message and file of the tool writes it, and the one
// reader of a hexadecimal digit.

#include <cstddef>
#include <cstdint>
#include <string>

// Upper-case hexadecimal without prefix or leading zeros ("%llX").
std::string HexU64(uint64_t value);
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
