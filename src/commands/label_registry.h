#pragma once
// label-registry: the labelled objects of the running build, written to the live label file.

#include <cstdint>
#include <string>

#include "core/game_target.h"
#include "support/command_words.h"
#include "vitals/vitals_fingerprint.h"

// The game module is PathOfExile.exe or the Steam build's executable; the build is read
// from the executable at the fixed install places, never from the module's own path.
void LabelRegistry(const GameTarget& game, const vitals_fingerprint::Expected& expected);

struct LabelRegistryOptions {
    vitals_fingerprint::Expected expected;
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
LabelRegistryOptions ReadLabelRegistryWords(const Arguments& args);
