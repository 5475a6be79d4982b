#pragma once
// Byte signatures with wildcards ("48 8B 05 ? ? ? ?"), found in buffers and module images.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "core/modules.h"

struct BytePattern {
    std::vector<uint8_t> bytes;  // 0 at a wildcard position
    std::vector<bool> wildcard;  // true where any byte matches

    bool IsValid() const { return !bytes.empty(); }
    size_t size() const { return bytes.size(); }
};

// Two-digit hex bytes and "?" wildcards, blanks (space, tab) between them optional.
// Any other text gives an empty, invalid pattern.
BytePattern ParsePattern(const std::string& text);

// Offset of the first match in data[0, length), or -1.
int64_t FindPattern(const uint8_t* data, size_t length, const BytePattern& pattern);

// Matches in the module image, ascending, at most maxHits; read in chunks of chunkSize
// that overlap by the pattern length minus one so no match across a seam is lost.
std::vector<uint64_t> ScanModule(IMemoryReader& reader, const ModuleInfo& module, const BytePattern& pattern,
                                 size_t chunkSize, size_t maxHits);
uint64_t ScanModuleFirst(IMemoryReader& reader, const ModuleInfo& module, const BytePattern& pattern, size_t chunkSize);

// Target of a RIP-relative instruction at `address` whose 32-bit displacement sits at
// `offset` and ends the instruction; 0 when it cannot be read.
uint64_t ResolveRipRelative(IMemoryReader& reader, uint64_t address, uint64_t offset);

// Every caller scans modules in chunks of this size.
inline constexpr size_t kModuleScanChunk = 0x400000;
