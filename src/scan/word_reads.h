#pragma once
// The rescans read one 4-byte word (and the chain and entity searches one 8-byte cell) at
// each of many listed addresses. Reading them one call each costs a system call per
// address; here nearby addresses share one read of the span that holds them, and an
// address whose span cannot be read is read alone, so every address is still all or
// nothing, exactly as its own read would be.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Fills value and ok for every entry, in any order of addresses (a whole vector, or the
// first entries of a buffer kept from call to call).
void ReadWords(IMemoryReader& reader, std::span<WordRead> words);
void ReadQwords(IMemoryReader& reader, std::span<QwordRead> qwords);

// Sorts the entries by address and drops repeats, so that each address is read once and
// found again with FindRead.
template <typename T>
void SortUniqueByAddress(std::vector<ValueRead<T>>& reads) {
    std::sort(reads.begin(), reads.end(),
              [](const ValueRead<T>& a, const ValueRead<T>& b) { return a.address < b.address; });
    reads.erase(std::unique(reads.begin(), reads.end(),
                            [](const ValueRead<T>& a, const ValueRead<T>& b) { return a.address == b.address; }),
                reads.end());
}

// The entry for `address` among entries in SortUniqueByAddress order, or null.
template <typename T>
const ValueRead<T>* FindRead(const std::vector<ValueRead<T>>& reads, uint64_t address) {
    const auto found = std::lower_bound(reads.begin(), reads.end(), address,
                                        [](const ValueRead<T>& r, uint64_t a) { return r.address < a; });
    return found != reads.end() && found->address == address ? &*found : nullptr;
}

// How many listed addresses a rescan reads at once.
inline constexpr size_t kWordReadBlock = 1 << 16;
