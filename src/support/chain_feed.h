#pragma once
// What the pointer searches found, kept in the chain list (chains.txt beside the
// executable, the list `chains` reads): every static chain they report, module-relative,
// merged into the list as they find it. Nothing a search prints, logs or writes elsewhere
// depends on it.

#include "support/chain_file_merge.h"

class ChainFeed {
public:
    ChainFeed();

    // A chain of more offsets than a list line holds (a deep search may go further) is
    // left out: the list would only count it as a bad line.
    void Add(const ModuleChain& chain) {
        if (chain.offsets.size() <= kMaxChainOffsets) merge.Add(chain);
    }
    // Puts the merged list in place. A list that cannot be written is said on standard
    // error, and only to a person at a terminal: the search's own lines stay as they are.
    void Finish();

private:
    ChainFileMerge merge;
};

// One chain into the list, as a feed of its own would put it there.
void FeedChain(const ModuleChain& chain);
