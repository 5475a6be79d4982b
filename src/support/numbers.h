#pragma once
// Command-line number conversions. None of them reports an error: text that is not a
// number gives 0, and conversion stops at the first character that does not belong.

#include <cstdint>
#include <string>

// As strtoull in base 16: leading white space, an optional sign and "0x"/"0X" prefix;
// too large gives the largest value; a minus negates modulo 2^64.
uint64_t ParseHex(const std::string& text);
// As strtoul in base 10 with a 32-bit result: too large gives 4294967295, a minus
// negates modulo 2^32.
uint32_t ParseDecimal(const std::string& text);
// As strtoul in base 16 with a 32-bit result, like ParseDecimal.
uint32_t ParseHex32(const std::string& text);
// As atoi with a 32-bit result; out-of-range values are clamped.
int32_t ParseInt(const std::string& text);

// Strict conversions for the commands this tool added: the whole text must be the number,
// with no white space and no sign, or they fail (false) and leave `out` alone.
// Decimal digits whose value is at most `max`.
bool ReadDecimalStrict(const std::string& text, uint64_t max, uint64_t& out);
// Hexadecimal digits with an optional "0x"/"0X", at most 64 bits.
bool ReadHexStrict(const std::string& text, uint64_t& out);
