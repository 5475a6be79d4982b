#pragma once
// `scan-hp`: every address holding the life value, narrowed run by run in
// hp_candidates.txt beside the executable.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

// A full scan when both file names are empty; otherwise a rescan of `rescan` (keep the
// addresses now holding `value`) or of `rescanChanged` (keep those no longer holding it).
void ScanHp(IMemoryReader& reader, uint32_t value, const std::string& rescan, const std::string& rescanChanged);

struct ScanHpOptions {
    uint32_t value = 0;
    std::string rescan;         // the list to rescan for `value`; "" for a full scan
    std::string rescanChanged;  // the list to rescan for words that no longer hold `value`
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
ScanHpOptions ReadScanHpWords(const Arguments& args);
