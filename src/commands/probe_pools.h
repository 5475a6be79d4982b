#pragma once
// probe-pools: the mana, spirit and rage pools around a known life component.

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "support/command_words.h"
#include "vitals/vitals_fingerprint.h"

void ProbePools(IMemoryReader& reader, uint64_t life, uint32_t mana, uint32_t spiritCur, uint32_t spiritMax,
                uint32_t rageMax, bool fast);

// The steps of the command, each writing its own lines.
void ProbeLifeWindow(IMemoryReader& reader, uint64_t life, uint32_t mana, uint32_t spiritCur, uint32_t spiritMax);
void SearchPoolLocal(IMemoryReader& reader, uint64_t life, uint32_t cur, uint32_t max, const std::string& name);
void SearchPoolFullRam(IMemoryReader& reader, uint64_t life, const std::string& name, uint32_t cur, uint32_t max);
void DumpAround(IMemoryReader& reader, uint64_t address, uint32_t before, uint32_t after);
// Nearest to `life` first.
void SortByDistance(std::vector<vitals_fingerprint::PairHit>& hits, uint64_t life);

struct ProbePoolsOptions {
    uint64_t life = 0;
    // The pool values searched for; 0 means not given.
    uint32_t mana = 0;
    uint32_t spiritCur = 0;
    uint32_t spiritMax = 0;
    uint32_t rageMax = 0;
    bool fast = false;  // no full-memory search
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
ProbePoolsOptions ReadProbePoolsWords(const Arguments& args);

// How far on either side of the life the local search reads.
inline constexpr uint64_t kPoolsLocalReach = 0x200000;
