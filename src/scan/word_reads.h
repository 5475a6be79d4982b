#pragma once
// The rescans read one 4-byte word (and the chain and entity searches one 8-byte cell) at
// each of many listed addresses. Reading them one call each costs a system call per
// address; here nearby addresses share one read of the span that holds them, and an
// address whose span cannot be read is read alone, so every address is still all or
// nothing, exactly as its own read would be.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory_reader.h"

template <typename T>
struct ValueRead {
    uint64_t address = 0;
    T value = 0;
    bool ok = false;  // the sizeof(T) bytes at `address` were read
};
using WordRead = ValueRead<uint32_t>;
using QwordRead = ValueRead<uint64_t>;

// Fills value and ok for every entry, in any order of addresses.
void ReadWords(IMemoryReader& reader, std::vector<WordRead>& words);
void ReadQwords(IMemoryReader& reader, std::vector<QwordRead>& qwords);

// How many listed addresses a rescan reads at once.
inline constexpr size_t kWordReadBlock = 1 << 16;
