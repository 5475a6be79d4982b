#include "support/chain_format.h"

#include "core/hex.h"

namespace {

// 1 to 16 hexadecimal digits at `at` (leading zeros counted), up to the first character
// that is none; `at` moves past the digits.
bool ReadNumber(const char* text, size_t length, size_t& at, uint64_t& value) {
    const size_t start = at;
    const size_t stop = length - at > 17 ? at + 17 : length;
    uint64_t result = 0;
    for (int digit; at < stop && (digit = HexDigitValue(text[at])) >= 0; ++at)
        result = result << 4 | static_cast<uint64_t>(digit);
    value = result;
    return at != start && at - start <= 16;
}

bool IsNumberStart(const char* text, size_t length, size_t at) {
    return length - at >= 3 && text[at] == '+' && text[at + 1] == '0' && text[at + 2] == 'x';
}

}  // namespace

bool ParseChainParts(std::string_view line, ChainParts& out) {
    while (!line.empty() && (line.back() == '\r' || IsChainBlank(line.back()))) line.remove_suffix(1);
    if (line.size() > kLongestChainLine) return false;
    const size_t plus = line.find("+0x");
    if (plus == std::string_view::npos || plus == 0 || IsChainBlank(line[plus - 1])) return false;
    out.module = line.substr(0, plus);
    out.offsetCount = 0;
    const char* text = line.data();
    const size_t length = line.size();
    size_t at = plus + 3;
    if (!ReadNumber(text, length, at, out.rva)) return false;
    while (at < length) {
        if (!IsChainBlank(text[at])) return false;  // a number runs into other text
        while (at < length && IsChainBlank(text[at])) ++at;
        if (out.offsetCount == kMaxChainOffsets || !IsNumberStart(text, length, at)) return false;
        at += 3;
        if (!ReadNumber(text, length, at, out.offsets[out.offsetCount++])) return false;
    }
    return out.offsetCount != 0;
}

std::string FormatChain(const ModuleChain& chain) {
    std::string text = chain.module + "+" + HexText(chain.rva);
    for (const uint64_t offset : chain.offsets) text.append(" +0x").append(HexU64(offset));
    return text;
}

bool ParseChain(std::string_view line, ModuleChain& out) {
    ChainParts parts;
    const bool parsed = ParseChainParts(line, parts);
    out.module.assign(parts.module);
    out.rva = parts.rva;
    out.offsets.assign(parts.offsets, parts.offsets + parts.offsetCount);
    return parsed;
}
