#pragma once
// ptrscan: static pointer chains of up to three levels from the game executable to an
// address (normally the life value scan-hp found).

#include <cstdint>

#include "core/memory_reader.h"

void PtrScan(IMemoryReader& reader, uint64_t target);
