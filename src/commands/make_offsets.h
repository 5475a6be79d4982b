#pragma once
// make-offsets: writes offsets_<build id>.toml for the running build, the file
// label-registry reads: the build's identity, the static roots that hold the in-game state
// object and, for each, signatures cut from the game's own code. With no root to go on
// after a patch, the signatures of the files of earlier builds carry the roots over.

#include <cstdint>
#include <vector>

#include "core/game_target.h"
#include "vitals/expected.h"

struct MakeOffsetsOptions {
    std::vector<uint64_t> rvas;              // roots given on the command line, in order
    vitals_fingerprint::Expected expected;  // pool maxima: roots are judged by the life then
};

// True when the file was written.
bool MakeOffsets(const GameTarget& game, const MakeOffsetsOptions& options);
