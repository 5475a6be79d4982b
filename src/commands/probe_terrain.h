#pragma once
// `probe-terrain`: the walkability grid reached from the 64 KiB below an address.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

void ProbeTerrain(IMemoryReader& reader, uint64_t base);

struct ProbeTerrainOptions {
    uint64_t base = 0;
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
ProbeTerrainOptions ReadProbeTerrainWords(const Arguments& args);

// How far below the address the probe reads.
inline constexpr uint64_t kTerrainWindowBelow = 0x10000;
