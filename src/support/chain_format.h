#pragma once
// The chain list, chains.txt beside the executable: static pointer chains written relative
// to a module, so that they still mean something after the game restarts at other
// addresses. One chain a line, upper-case hexadecimal:
//
//     PathOfExile.exe+0x45CCA28 +0x10 +0x3D8
//
// The module name is the text before the first "+0x" (matched without regard to case).
// a = the 8-byte value at (the module's base) + RVA; for every offset but the last,
// a = the 8-byte value at a + offset; the address is a + the last offset, all modulo 2^64.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The list beside the executable that the searches feed and `chains` reads by default.
inline constexpr const char* kChainFileName = "chains.txt";

inline constexpr size_t kMaxChainOffsets = 16;

struct ModuleChain {
    std::string module;
    uint64_t rva = 0;
    std::vector<uint64_t> offsets;  // 1 to kMaxChainOffsets

    friend bool operator==(const ModuleChain&, const ModuleChain&) = default;
};

std::string FormatChain(const ModuleChain& chain);
// FormatChain's text written at `out`, for at most kMaxChainOffsets offsets, without a
// string: lists of millions are written in place. `out` has room for ChainTextRoom bytes,
// which may all be overwritten; returns the length of the text.
inline size_t ChainTextRoom(std::string_view module, size_t count) { return module.size() + 20 * (count + 1); }
size_t WriteChainText(char* out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count);
// WriteChainText for a list of chains, the text of the offsets kept from the chain before:
// chains found together mostly share their offsets and differ in their RVA.
class ChainTextWriter {
public:
    size_t Write(char* out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count);

private:
    uint64_t lastOffsets[kMaxChainOffsets] = {};
    size_t lastCount = kMaxChainOffsets + 1;  // none yet
    char lastText[20 * kMaxChainOffsets] = {};
    size_t lastLength = 0;
};
// FormatChain's text appended to `out`, whose room a list of millions keeps from line to line.
void AppendChain(std::string& out, std::string_view module, uint64_t rva, const uint64_t* offsets, size_t count);
// False for a line that is no chain: no module name, no RVA, no offset or more than 16, a
// number of more than 16 hexadecimal digits, or anything else out of place. Nothing is
// guessed; blanks before the module name and a line ending (CR LF) are not part of the line. `out` is written over
// either way (a list of millions parses into one ModuleChain, its room reused).
bool ParseChain(std::string_view line, ModuleChain& out);

// The parts of a chain line as ParseChain reads them, the module name a view into the line:
// a list of millions parses without building strings.
struct ChainParts {
    std::string_view module;
    uint64_t rva = 0;
    uint64_t offsets[kMaxChainOffsets];
    size_t offsetCount = 0;
};
// ParseChain's rule; `out` is written over either way.
bool ParseChainParts(std::string_view line, ChainParts& out);

// A line of a chain file is read up to here; longer ones are no chain (16 offsets of 16
// digits and a long module name fit well within it).
inline constexpr size_t kLongestChainLine = 4096;

// Whether a character is a blank between the numbers of a chain line.
inline bool IsChainBlank(char c) { return c == ' ' || c == '\t'; }

// The first line of a text file without the UTF-8 byte-order mark an editor may save
// before it.
inline std::string_view WithoutByteOrderMark(std::string_view firstLine) {
    return firstLine.starts_with("\xEF\xBB\xBF") ? firstLine.substr(3) : firstLine;
}
