#include "support/chain_format.h"

#include "core/hex.h"

namespace {

// "+0x" and 1 to 16 hexadecimal digits at `at`; `at` moves past them.
bool ParseNumber(std::string_view line, size_t& at, uint64_t& value) {
    if (line.substr(at, 3) != "+0x") return false;
    at += 3;
    // At most 16 digits, leading zeros counted.
    const size_t digits = ReadHexDigits(line.substr(at, 17), value);
    at += digits;
    return digits != 0 && digits <= 16;
}

}  // namespace

std::string FormatChain(const ModuleChain& chain) {
    std::string text = chain.module + "+" + HexText(chain.rva);
    for (const uint64_t offset : chain.offsets) text.append(" +0x").append(HexU64(offset));
    return text;
}

bool ParseChain(std::string_view line, ModuleChain& out) {
    while (!line.empty() && (line.back() == '\r' || IsChainBlank(line.back()))) line.remove_suffix(1);
    if (line.size() > kLongestChainLine) return false;
    const size_t plus = line.find("+0x");
    if (plus == std::string_view::npos || plus == 0 || IsChainBlank(line[plus - 1])) return false;
    out.module.assign(line.substr(0, plus));
    out.offsets.clear();
    size_t at = plus;
    if (!ParseNumber(line, at, out.rva)) return false;
    while (at < line.size()) {
        if (!IsChainBlank(line[at])) return false;  // a number runs into other text
        while (at < line.size() && IsChainBlank(line[at])) ++at;
        uint64_t offset = 0;
        if (out.offsets.size() == kMaxChainOffsets || !ParseNumber(line, at, offset)) return false;
        out.offsets.push_back(offset);
    }
    return !out.offsets.empty();
}

