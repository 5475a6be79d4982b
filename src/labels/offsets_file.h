#pragma once
// Per-build offsets files: a flat subset of TOML naming static roots, signatures and the
// build they were made for.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "labels/pe_fingerprint.h"

struct AobEntry {
    int index = 0;           // N of aob_pattern_N
    std::string pattern;     // as written
    uint64_t ripOffset = 3;  // where the 32-bit displacement sits in the instruction
};

enum class BuildMatch { NoRecord = 0, LiveUnavailable = 1, Match = 2, StampMismatch = 3, LayoutMismatch = 4 };

const char* BuildMatchName(BuildMatch match);

// The number a value text stands for: true/TRUE, false/FALSE, 0x-hex or decimal digits
// that fit 64 bits. Anything else is text.
bool ParseOffsetsNumber(const std::string& text, uint64_t& value);

struct OffsetsFile {
    std::map<std::string, uint64_t> numbers;
    std::map<std::string, std::string> strings;
    std::string path;
    bool loaded = false;
    uint32_t buildStamp = 0;
    uint64_t layoutHash = 0;
    uint64_t entityMapOffset = 0;
    uint64_t playerOffset = 0;
    uint64_t statOffset = 0;
    uint64_t posOffset = 0;

    // False only when the file cannot be opened (the record is then empty).
    bool Load(const std::string& filePath);

    uint64_t GetNumber(const std::string& key, uint64_t fallback) const;
    bool HasNumber(const std::string& key) const;
    std::string GetString(const std::string& key, const std::string& fallback) const;
    bool HasString(const std::string& key) const;

    // static_root_1, static_root_2, ... up to the first missing one; zeros are left out.
    std::vector<uint64_t> StaticRoots() const;
    // aob_pattern_1, aob_pattern_2, ... up to the first missing one.
    std::vector<AobEntry> AobEntries() const;
    BuildMatch CompareBuild(const PeInfo& live) const;
};
