#include "app/candidate_file.h"

#include <cstring>
#include <vector>

#include "app/numbers.h"
#include "app/report_log.h"
#include "platform/platform.h"

namespace {

// The piece of a line one fgets call with a 4096-byte buffer returns.
constexpr size_t kPiece = 4095;
constexpr size_t kBlock = 1 << 16;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A line given as bytes: the common form (up to 16 hex digits and nothing else) directly,
// anything else through ParseCandidateLine.
template <typename OnAddress>
void ParseLine(const char* text, size_t length, OnAddress&& onAddress) {
    if (length < 4) return;
    if (length <= 16) {
        uint64_t value = 0;
        size_t i = 0;
        for (; i < length; ++i) {
            const int digit = HexDigit(text[i]);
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
    // Read in large blocks, cut exactly as reading line pieces with fgets into a 4096-byte
    // buffer and appending them as C strings would: a piece ends after '\n', after 4095
    // bytes or at the end of the file, and a piece is appended only up to a NUL byte in it.
    std::vector<char> block(kBlock + kPiece);
    size_t at = 0, size = 0;
    bool endOfFile = false;
    std::string line;  // a line spread over several pieces
    for (;;) {
        if (size - at < kPiece && !endOfFile) {
            std::memmove(block.data(), block.data() + at, size - at);
            size -= at;
            at = 0;
            while (size < block.size()) {
                const size_t got = std::fread(block.data() + size, 1, block.size() - size, file);
                if (got == 0) {
                    endOfFile = true;
                    break;
                }
                size += got;
            }
        }
        if (at == size) break;  // fgets would return nothing
        const char* piece = block.data() + at;
        const size_t available = size - at;
        const size_t most = std::min(kPiece, available);
        const auto* newline = static_cast<const char*>(std::memchr(piece, '\n', most));
        const size_t length = newline ? static_cast<size_t>(newline - piece) + 1 : most;
        // A piece without '\n' shorter than 4095 bytes ran into the end of the file.
        const bool hitEnd = !newline && most < kPiece;
        at += length;
        const auto* nul = static_cast<const char*>(std::memchr(piece, '\0', length));
        if (line.empty() && newline && !nul) {
            ParseLine(piece, length - 1, onAddress);
            continue;
        }
        line.append(piece, nul ? static_cast<size_t>(nul - piece) : length);
        const bool ended = !line.empty() && line.back() == '\n';
        if (!ended && !hitEnd) continue;
        if (ended) line.pop_back();
        ParseLine(line.data(), line.size(), onAddress);
        line.clear();
        if (hitEnd) break;
    }
    std::fclose(file);
    return true;
}
