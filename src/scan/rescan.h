#pragma once
// The rescans of scan-hp, findplayer and scan-float: the word now at each listed address
// decides whether the entry stays. The words are read a block of kWordReadBlock entries at
// a time (ReadWords), so a list of any length costs one block of memory; the entries kept
// go to the new candidate file as they are found, and the first few are kept to be shown.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "scan/found_candidates.h"
#include "support/candidate_writer.h"

// A listed entry: its address and the word the list recorded with it (scan-float's float
// bits; 0 in lists of addresses alone).
struct ListedWord {
    uint64_t address = 0;
    uint32_t listed = 0;
};

// An entry kept, with the word read at its address now.
// Calls its argument with every listed entry, in list order; false when the list cannot
// be read.
using ListedWords = std::function<bool(const std::function<void(const ListedWord&)>& onListed)>;

// The candidate files as lists: one address per line (scan-hp, findplayer), or the
// address and float bits pairs of scan-float (support/candidate_file.h).
ListedWords AddressList(const std::string& utf8Path);
ListedWords AddressAndBitsList(const std::filesystem::path& path);

struct RescanRule {
    // Whether an entry whose word could be read stays; one that cannot be read never does.
    std::function<bool(uint32_t listed, uint32_t now)> keeps;
    // The new list holds each kept address with the word read now ("address bits", as
    // scan-float's list does) rather than the address alone.
    bool writesWord = false;
    // How many of the first entries kept are remembered in `shown`.
    size_t shownLimit = 0;
};

// Rescans `list` by `rule`, in list order, writing the entries kept to `out` and the first
// rule.shownLimit of them to `shown`. False when the list could not be read.
bool RescanWords(IMemoryReader& reader, const ListedWords& list, const RescanRule& rule, CandidateWriter& out,
                 std::vector<KeptWord>& shown);
