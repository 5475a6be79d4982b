#pragma once
// make-offsets: writes offsets_<build id>.toml for the running build, the file
// label-registry reads: the build's identity, the static roots that hold the in-game state
// object and, for each, signatures cut from the game's own code. With no root to go on
// after a patch, the signatures of the files of earlier builds carry the roots over.

#include <cstdint>
#include <vector>

#include "core/game_target.h"
#include "support/command_words.h"
#include "vitals/vitals_fingerprint.h"

struct MakeOffsetsOptions {
    std::vector<uint64_t> rvas;             // roots given on the command line, in order
    vitals_fingerprint::Expected expected;  // pool maxima: roots are judged by the life then
};

// The words after `make-offsets`, read strictly: false with `error` naming the wrong word.
// Flags take the next word as their value (the pool maxima, decimal); every other word is a
// hexadecimal RVA.
bool ReadMakeOffsetsWords(const Arguments& args, MakeOffsetsOptions& options, std::string& error);

// True when the file was written.
bool MakeOffsets(const GameTarget& game, const MakeOffsetsOptions& options);
