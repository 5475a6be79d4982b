#pragma once
// `probe-terrain`: the walkability grid reached from the 64 KiB below an address.

#include <cstdint>

#include "core/memory_reader.h"

void ProbeTerrain(IMemoryReader& reader, uint64_t base);
