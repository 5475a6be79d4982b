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

// The value of one hexadecimal digit (either case), or -1. Inline: lists of millions of
// lines are parsed a digit at a time.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
