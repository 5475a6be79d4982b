#pragma once
// What a scan or a rescan finds, on its way to a candidate list: every find written as it
// comes, the first few kept to be shown.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/chunk_matches.h"
#include "support/candidate_writer.h"

// A find: its address and the 32-bit word it holds now.
struct KeptWord {
    uint64_t address = 0;
    uint32_t now = 0;
    friend bool operator==(const KeptWord&, const KeptWord&) = default;
};

class FoundCandidates {
public:
    // `writesWord`: each line holds the address and the word ("address bits", as scan-float's
    // list does) rather than the address alone. The first `shownLimit` finds go to `shown`.
    FoundCandidates(CandidateWriter& out, std::vector<KeptWord>& shownFinds, size_t shownCount, bool withWord)
        : list(out), shown(shownFinds), shownLimit(shownCount), writesWord(withWord) {}

    void Add(uint64_t address, uint32_t word) {
        if (writesWord)
            list.AddAddressAndBits(address, word);
        else
            list.AddAddress(address);
        if (shown.size() < shownLimit) shown.push_back({address, word});
    }
    // Every find of a chunk whose filter marked the 4-byte words equal to `word` (mask).
    void AddMaskMatches(const ChunkMatches& matches, uint32_t word) {
        size_t w = 0;
        // The first finds one by one until the few shown are kept, the rest straight to the list.
        for (; w < matches.mask.size() && (writesWord || shown.size() < shownLimit); ++w)
            for (uint64_t bits = matches.mask[w]; bits; bits &= bits - 1)
                Add(matches.address + 4 * (64 * w + static_cast<size_t>(__builtin_ctzll(bits))), word);
        list.AddMaskedAddresses(matches.address + 256 * w, matches.mask.data() + w, matches.mask.size() - w);
    }
    // Every find of a chunk whose filter listed offsets with their words.
    void AddListedMatches(const ChunkMatches& matches) {
        for (size_t k = 0; k < matches.count; ++k)
            Add(matches.address + matches.offsets[k], static_cast<uint32_t>(matches.values[k]));
    }
    uint64_t Count() const { return list.Count(); }

private:
    CandidateWriter& list;
    std::vector<KeptWord>& shown;
    size_t shownLimit;
    bool writesWord;
};
