// The number conversions against the C library they follow: ParseHex as strtoull base 16,
// ParseDecimal and ParseHex32 as strtoul base 10 and 16 whose unsigned long has 32 bits
// (as on Windows), ParseInt as atoi kept to 32 bits (strtoll, clamped).

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();  // the C functions stop at the first NUL, as the parsers do

    errno = 0;
    const uint64_t hex = std::strtoull(c, nullptr, 16);
    Check(ParseHex(text) == hex, "ParseHex differs from strtoull");

    Check(ParseDecimal(text) == StrToU32(c, 10), "ParseDecimal differs from strtoul");
    Check(ParseHex32(text) == StrToU32(c, 16), "ParseHex32 differs from strtoul");

    errno = 0;
    const long long wide = std::strtoll(c, nullptr, 10);
    const int32_t expected = wide < INT32_MIN ? INT32_MIN : wide > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wide);
    Check(ParseInt(text) == expected, "ParseInt differs from atoi");
    return 0;
}
