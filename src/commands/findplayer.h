#pragma once
// `findplayer`: stat blocks {life, maximum, maximum}, narrowed in player_candidates.txt.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

// A full scan for blocks of maximum life `maxHp` when `rescanFile` is empty; otherwise
// keeps the listed blocks whose first word now equals `newHp`.
void FindPlayer(IMemoryReader& reader, uint32_t maxHp, const std::string& rescanFile, int32_t newHp);

struct FindPlayerOptions {
    uint32_t maxHp = 0;
    std::string rescanFile;  // UTF-8; empty: a full scan
    int32_t newHp = -1;      // the life the rescan keeps
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
FindPlayerOptions ReadFindPlayerWords(const Arguments& args);
