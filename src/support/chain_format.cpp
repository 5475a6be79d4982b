#include "support/chain_format.h"

#include "core/hex.h"

#include <algorithm>
#include <cstring>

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
    std::string text;
    AppendChain(text, chain.module, chain.rva, chain.offsets.data(), chain.offsets.size());
    return text;
}

size_t WriteChainText(char* out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count) {
    std::memcpy(out, module.data(), module.size());
    size_t n = module.size();
    // "+0x" and up to 16 digits for the RVA and each offset, a blank before each offset.
    const auto number = [&](uint64_t value) {
        out[n] = '+';
        out[n + 1] = '0';
        out[n + 2] = 'x';
        n += 3;
        n += WriteHexU64(out + n, value);
    };
    number(rva);
    for (size_t k = 0; k < count; ++k) {
        out[n++] = ' ';
        number(offsets[k]);
    }
    return n;
}

void AppendChain(std::string& out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count) {
    const size_t start = out.size();
    const size_t written = std::min(count, kMaxChainOffsets);
    out.resize(start + ChainTextRoom(module, written));
    out.resize(start + WriteChainText(out.data() + start, module, rva, offsets, written));
    for (size_t k = written; k < count; ++k) out.append(" +0x").append(HexU64(offsets[k]));
}

bool ParseChain(std::string_view line, ModuleChain& out) {
    ChainParts parts;
    const bool parsed = ParseChainParts(line, parts);
    out.module.assign(parts.module);
    out.rva = parts.rva;
    out.offsets.assign(parts.offsets, parts.offsets + parts.offsetCount);
    return parsed;
}
