#pragma once
// probe-pools: the mana, spirit and rage pools around a known life component.

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "vitals/records.h"

void ProbePools(IMemoryReader& reader, uint64_t life, uint32_t mana, uint32_t spiritCur,
                uint32_t spiritMax, uint32_t rageMax, bool fast);

// The steps of the command, each writing its own lines.
void ProbeLifeWindow(IMemoryReader& reader, uint64_t life, uint32_t mana, uint32_t spiritCur,
                     uint32_t spiritMax);
void SearchPoolLocal(IMemoryReader& reader, uint64_t life, uint32_t cur, uint32_t max,
                     const std::string& name);
void SearchPoolFullRam(IMemoryReader& reader, uint64_t life, const std::string& name, uint32_t cur,
                       uint32_t max);
void DumpAround(IMemoryReader& reader, uint64_t address, uint32_t before, uint32_t after);
// Nearest to `life` first.
void SortByDistance(std::vector<vitals_fingerprint::PairHit>& hits, uint64_t life);
