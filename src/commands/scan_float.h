#pragma once
// `scan-float`: floats that follow the character's movement, narrowed run by run in
// float_candidates.txt beside the executable.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

// mode "init2" (window start, size), "init" (reference address), "moved" (delta) or
// anything else, which narrows like "still" (delta).
void ScanFloat(IMemoryReader& reader, const std::string& mode, const std::string& first, const std::string& second);

std::filesystem::path FloatCandidatesPath();

struct ScanFloatOptions {
    std::string mode;          // init, init2, moved or still (any other word: still)
    std::string modeArgument;  // init: an address in the allocation; init2: the window's start;
                               // moved and still: the change in the value (a float)
    std::string windowSize;    // init2: the window's size; "" when not given
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
ScanFloatOptions ReadScanFloatWords(const Arguments& args);

// The floats kept: coordinates of the game's world.
inline constexpr float kLowestCoordinate = 0.5f;
inline constexpr float kHighestCoordinate = 5000.0f;
