#pragma once
// label-registry: the labelled objects of the running build, written to the live label file.

#include <cstdint>

#include "core/game_target.h"
#include "vitals/expected.h"

// The game module is PathOfExile.exe or the Steam build's executable; the build is read
// from the executable at the fixed install places, never from the module's own path.
void LabelRegistry(const GameTarget& game, const vitals_fingerprint::Expected& expected);
