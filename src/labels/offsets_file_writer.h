#pragma once
// Writes a per-build offsets file in the subset of TOML that OffsetsFile::Load reads:
// `key = value` lines, numbers as 0x hexadecimal (a signature's rip offset in decimal),
// signatures as bare text, comments on lines of their own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct OffsetsSignature {
    std::string pattern;  // as ParsePattern reads it
    uint64_t ripOffset = 3;
    uint64_t root = 0;  // the static root it resolves to (a comment in the file)
};

struct OffsetsRecord {
    std::string buildId;  // the build the file is for, 8 hex digits (its first comment)
    uint32_t buildStamp = 0;
    uint64_t layoutHash = 0;
    std::vector<uint64_t> staticRoots;
    uint64_t entityMapOffset = 0;  // 0: the resolver's default, left out
    std::vector<OffsetsSignature> signatures;
};

std::string FormatOffsetsFile(const OffsetsRecord& record);

// Replaces `path` whole (under a temporary name, then renamed; the file there before goes
// to the history). False with the operating system's code when it could not be written;
// the old file is then as it was.
bool WriteOffsetsFile(const std::filesystem::path& path, const OffsetsRecord& record, uint32_t& error);
