#include "support/candidate_file.h"

#include <algorithm>
#include <cstring>

#include "core/files.h"
#include "core/hex.h"
#include "platform/platform.h"
#include "support/numbers.h"

namespace {
// Of a line only its first characters are kept: any address line, written by the tool or
// typed, is far shorter, and a file without line breaks (a binary file given by mistake)
// then costs no more memory than one short line.
constexpr size_t kKeptLineLength = 4096;

// A kept line given as bytes: the common form (4 to 16 hex digits and nothing else) directly,
// without building a string; anything else through ParseCandidateLine.
template <typename OnAddress>
void ParseLine(const char* text, size_t length, OnAddress&& onAddress) {
    if (length < 4) return;
    if (length <= 16) {
        uint64_t value = 0;
        size_t i = 0;
        for (; i < length; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) break;
            value = value << 4 | static_cast<uint64_t>(digit);
        }
        if (i == length) return onAddress(value);
    }
    uint64_t address = 0;
    if (ParseCandidateLine(std::string(text, length), address)) onAddress(address);
}
}  // namespace

bool ParseCandidateLine(const std::string& line, uint64_t& address) {
    if (line.size() < 4) return false;
    address = ParseHex(line);
    return true;
}

bool ForEachCandidateAddress(const std::string& utf8Path,
                             const std::function<void(uint64_t)>& onAddress) {
    std::FILE* file = platform::OpenFile(PathFromUtf8(utf8Path), "r");
    if (!file) return false;
    const auto endLine = [&](std::string& line) {
        ParseLine(line.data(), line.size(), onAddress);
        line.clear();
    };
    // Lines end at '\n' (text mode folds CR LF); a NUL byte is text like any other, so binary
    // data can neither join two lines nor split one. A line whole within a block is parsed
    // where it lies.
    std::string line;
    char block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        const char* at = block;
        const char* const end = block + got;
        while (at < end) {
            const auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            const char* stop = newline ? newline : end;
            if (newline && line.empty()) {
                ParseLine(at, std::min(static_cast<size_t>(stop - at), kKeptLineLength), onAddress);
            } else {
                line.append(at, std::min(static_cast<size_t>(stop - at), kKeptLineLength - line.size()));
                if (!newline) break;
                endLine(line);
            }
            at = newline + 1;
        }
    }
    if (!line.empty()) endLine(line);
    std::fclose(file);
    return true;
}
