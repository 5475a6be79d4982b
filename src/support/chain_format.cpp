/*
 * Parses and writes the text form of one pointer chain. ParseChainParts trims the line, takes the
 * text before the first "+0x" as the module name and reads the RVA and the blank-separated offsets
 * into a ChainParts without allocating; ParseChain copies the result into a ModuleChain. Writing
 * goes through WriteNumber: WriteChainText writes into room the caller sized, ChainTextWriter
 * reuses the previous chain's offset text, and AppendChain grows a string.
 */
#include "support/chain_format.h"

#include <algorithm>
#include <cstring>

#include "core/hex.h"

namespace {

// 1 to 16 hexadecimal digits at `at` (leading zeros counted), up to the first character
// that is none; `at` moves past the digits.
bool ReadNumber(const char* text, size_t length, size_t& at, uint64_t& value) {
    const size_t start = at;
    // At most 17 digits are read so that a 17th digit fails the number rather than ending it
    // silently at 16: 17 digits give at - start = 17, which is more than 16, so the call returns
    // false.
    const size_t stop = length - at > 17 ? at + 17 : length;
    uint64_t result = 0;
    for (int digit; at < stop && (digit = HexDigitValue(text[at])) >= 0; ++at)
        result = result << 4 | static_cast<uint64_t>(digit);
    value = result;
    return at != start && at - start <= 16;
}

bool IsNumberStart(const char* text, size_t length, size_t at) {
    // Only a lower-case "x" is accepted; the length check keeps the three reads within the line.
    return length - at >= 3 && text[at] == '+' && text[at + 1] == '0' && text[at + 2] == 'x';
}

}  // namespace

bool ParseChainParts(std::string_view line, ChainParts& out) {
    while (!line.empty() && (line.back() == '\r' || IsChainBlank(line.back()))) line.remove_suffix(1);
    while (!line.empty() && IsChainBlank(line.front())) line.remove_prefix(1);
    // The length is checked after trimming, so blanks and CRs at either end do not count toward
    // it.
    if (line.size() > kLongestChainLine) return false;
    const size_t plus = line.find("+0x");
    // The name must not be empty and must not end in a blank.
    if (plus == std::string_view::npos || plus == 0 || IsChainBlank(line[plus - 1])) return false;
    out.module = line.substr(0, plus);
    out.offsetCount = 0;
    const char* text = line.data();
    const size_t length = line.size();
    size_t at = plus + 3;
    if (!ReadNumber(text, length, at, out.rva)) return false;
    while (at < length) {
        // For example, "+0x10z" fails here because the number is followed by a character that is
        // not a blank.
        if (!IsChainBlank(text[at])) return false;  // a number runs into other text
        while (at < length && IsChainBlank(text[at])) ++at;
        // A 17th offset rejects the line rather than being dropped.
        if (out.offsetCount == kMaxChainOffsets || !IsNumberStart(text, length, at)) return false;
        at += 3;
        if (!ReadNumber(text, length, at, out.offsets[out.offsetCount++])) return false;
    }
    // At least one offset is required, so "mod+0x10" alone is not a chain.
    return out.offsetCount != 0;
}

std::string FormatChain(const ModuleChain& chain) {
    std::string text;
    AppendChain(text, chain.module, chain.rva, chain.offsets.data(), chain.offsets.size());
    return text;
}

namespace {

// "+0x" and up to 16 digits at out + n; n moves past them.
void WriteNumber(char* out, size_t& n, uint64_t value) {
    out[n] = '+';
    out[n + 1] = '0';
    out[n + 2] = 'x';
    n += 3;
    // The room from ChainTextRoom is 20 bytes per number: a blank, "+0x" and up to 16 digits.
    n += WriteHexU64(out + n, value);
}

// The offsets, a blank before each.
size_t WriteOffsets(char* out, const uint64_t* offsets, size_t count) {
    size_t n = 0;
    for (size_t k = 0; k < count; ++k) {
        out[n++] = ' ';
        WriteNumber(out, n, offsets[k]);
    }
    return n;
}

}  // namespace

size_t WriteChainText(char* out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count) {
    std::memcpy(out, module.data(), module.size());
    size_t n = module.size();
    WriteNumber(out, n, rva);
    return n + WriteOffsets(out + n, offsets, count);
}

size_t ChainTextWriter::Write(char* out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count) {
    std::memcpy(out, module.data(), module.size());
    size_t n = module.size();
    WriteNumber(out, n, rva);
    // lastCount starts at kMaxChainOffsets + 1, which no valid count equals, so the first call
    // always writes the offsets in full.
    if (count != lastCount || std::memcmp(offsets, lastOffsets, count * sizeof *offsets) != 0) {
        lastCount = count;
        std::memcpy(lastOffsets, offsets, count * sizeof *offsets);
        // The digits may write up to 16 bytes past the text: written in place, then kept.
        lastLength = WriteOffsets(out + n, offsets, count);
        std::memcpy(lastText, out + n, lastLength);
        return n + lastLength;
    }
    std::memcpy(out + n, lastText, lastLength);
    return n + lastLength;
}

void AppendChain(std::string& out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count) {
    const size_t start = out.size();
    // Offsets past kMaxChainOffsets are appended one by one with HexU64, so a longer chain still
    // formats whole while the in-place write stays within ChainTextRoom.
    const size_t written = std::min(count, kMaxChainOffsets);
    out.resize(start + ChainTextRoom(module, written));
    // The string is first grown to the room bound, then shrunk to the length actually written.
    out.resize(start + WriteChainText(out.data() + start, module, rva, offsets, written));
    for (size_t k = written; k < count; ++k) out.append(" +0x").append(HexU64(offsets[k]));
}

bool ParseChain(std::string_view line, ModuleChain& out) {
    ChainParts parts;
    const bool parsed = ParseChainParts(line, parts);
    // The parts are copied even on failure; `assign` copies the name, so `out` does not depend on
    // `line` outliving it.
    out.module.assign(parts.module);
    out.rva = parts.rva;
    out.offsets.assign(parts.offsets, parts.offsets + parts.offsetCount);
    return parsed;
}
