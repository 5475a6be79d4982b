#pragma once
// `read`: a hex dump of up to 4096 bytes, into the report log.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

inline constexpr uint64_t kMaxDumpBytes = 4096;

void DumpMemory(IMemoryReader& reader, uint64_t address, uint64_t byteCount);

// The dump rows of `length` bytes that were read at `address`: 16 bytes a row, the row
// address in at least twelve digits, the bytes, then the printable characters.
std::string HexDump(uint64_t address, const uint8_t* data, size_t length);

struct ReadOptions {
    uint64_t address = 0;
    uint64_t byteCount = 0;  // a signed count widened with its sign
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
ReadOptions ReadReadWords(const Arguments& args);
