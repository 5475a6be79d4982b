#pragma once
// `read`: a hex dump of up to 4096 bytes, into the report log.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"

inline constexpr uint64_t kMaxDumpBytes = 4096;

void DumpMemory(IMemoryReader& reader, uint64_t address, uint64_t byteCount);

// The dump rows of `length` bytes that were read at `address`: 16 bytes a row, the row
// address in at least twelve digits, the bytes, then the printable characters.
std::string HexDump(uint64_t address, const uint8_t* data, size_t length);
