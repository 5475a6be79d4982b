#pragma once
// chains: the chain list (chains.txt) followed in the running game. Without a value every
// chain is shown with where it ends now; with one, the list keeps only the chains that now
// end at that value (the old list is kept in the history): after a restart of the game, the
// chains that survive are the ones to use.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/game_target.h"
#include "support/command_words.h"

struct ChainsOptions {
    bool hasValue = false;
    uint32_t value = 0;
    bool all = false;  // every chain on the console, not only the first 30
    std::string path;  // UTF-8
};

// The words after `chains`, read strictly: false with `error` naming the wrong word.
bool ReadChainsWords(const Arguments& args, ChainsOptions& options, std::string& error);

// Chains read and walked at once; a longer list is walked a block at a time.
inline constexpr size_t kChainBlock = size_t{1} << 12;

// The exit code: 0 done, 1 when the list could not be read or written.
int Chains(const GameTarget& game, const ChainsOptions& options, size_t blockSize = kChainBlock);
