/*
 * Checks the text-to-number helpers against the C library calls they copy: ParseHex as strtoull in
 * base 16, ParseDecimal and ParseHex32 as strtoul with a 32-bit unsigned long, and ParseInt as
 * atoi. Each table covers leading blanks, an optional 0x prefix, trailing junk, signs, empty text
 * and overflow.
 */
#include "support/numbers.h"

#include <gtest/gtest.h>

namespace {

// Overflow saturates at the 64-bit maximum, "-1" negates to all ones, and "0x" or "0xg" with no
// digit after the prefix give 0.
TEST(ParseHex, LikeStrtoullBase16) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"1A2B3C40", 0x1A2B3C40},
        {"0x1A2B3C40", 0x1A2B3C40},
        {"0X1a", 0x1A},
        {"  7ff6a1b20000 rest", 0x7FF6A1B20000},
        {"1A2B3C40\r", 0x1A2B3C40},
        {"zz", 0},
        {"", 0},
        {"0x", 0},
        {"0xg", 0},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF},
        {"10000000000000000", 0xFFFFFFFFFFFFFFFF},
        {"-1", 0xFFFFFFFFFFFFFFFF},
        {"+400", 0x400},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseHex(text), value) << text;
}

// "-5" wraps to 2^32 - 5 = 0xFFFFFFFB, while values past 32 bits saturate at 4294967295 instead of
// wrapping.
TEST(ParseDecimal, LikeStrtoulWith32Bits) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"1234", 1234},
        {" +42", 42},
        {"-1", 0xFFFFFFFF},
        {"-5", 0xFFFFFFFB},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999", 4294967295u},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseDecimal(text), value) << text;
}

// The value words of float_candidates.txt: a minus negates modulo 2^32, as strtoul does
// where unsigned long has 32 bits, instead of saturating.
TEST(ParseHex32, LikeStrtoulBase16With32Bits) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"3F800000", 0x3F800000}, {"0xffffffff", 0xFFFFFFFF}, {"100000000", 0xFFFFFFFF},  {"-1", 0xFFFFFFFF},
        {"-2", 0xFFFFFFFE},       {"-80000000", 0x80000000},  {"-100000000", 0xFFFFFFFF}, {"xyz", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseHex32(text), value) << text;
}

// Out-of-range input clamps to the int32 limits rather than wrapping.
TEST(ParseInt, LikeAtoi) {
    const std::pair<const char*, int32_t> cases[] = {
        {"6", 6},
        {"-3", -3},
        {"  12x", 12},
        {"x", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseInt(text), value) << text;
}

}  // namespace
