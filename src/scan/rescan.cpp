/*
 * Turns candidate files into entry lists and rescans such a list. Entries are gathered into
 * blocks, and each block's words are read together. Entries whose word passes the rule go to
 * FoundCandidates, and the progress line advances once per block.
 */
#include "scan/rescan.h"

#include "scan/word_reads.h"
#include "support/candidate_file.h"
#include "support/progress.h"

// Address-only lists record no word, so each entry carries 0 as its listed word.
ListedWords AddressList(const std::string& utf8Path) {
    return [utf8Path](const std::function<void(const ListedWord&)>& onListed) {
        return ForEachCandidateAddress(utf8Path, [&](uint64_t address) { onListed({address, 0}); });
    };
}

ListedWords AddressAndBitsList(const std::filesystem::path& path) {
    return [path](const std::function<void(const ListedWord&)>& onListed) {
        return ForEachAddressAndBits(path, [&](uint64_t address, uint32_t bits) { onListed({address, bits}); });
    };
}

bool RescanWords(IMemoryReader& reader, const ListedWords& list, const RescanRule& rule, CandidateWriter& out,
                 std::vector<KeptWord>& shown) {
    // The list is counted first only for a line that is drawn.
    ProgressLine progress(
        ProgressUnit::Addresses,
        [&] {
            uint64_t entries = 0;
            // Counting walks the whole list once more before the rescan walks it again.
            list([&](const ListedWord&) { ++entries; });
            return entries;
        },
        [&] { return out.Count(); });
    FoundCandidates found(out, shown, rule.shownLimit, rule.writesWord);
    std::vector<WordRead> words;
    std::vector<uint32_t> listed;  // the listed word of each entry of `words`
    const auto checkBlock = [&] {
        ReadWords(reader, words);
        for (size_t i = 0; i < words.size(); ++i) {
            const WordRead& word = words[i];
            // An entry whose read failed is dropped without asking the rule.
            if (word.ok && rule.keeps(listed[i], word.value)) found.Add(word.address, word.value);
        }
        progress.Advance(words.size());
        words.clear();
        listed.clear();
    };
    const bool read = list([&](const ListedWord& entry) {
        words.push_back({entry.address, 0, false});
        listed.push_back(entry.listed);
        if (words.size() == kWordReadBlock) checkBlock();
    });
    // Checks the final block, shorter than kWordReadBlock. It runs even when the list stopped
    // being readable, so entries listed before that are still checked.
    checkBlock();
    return read;
}
