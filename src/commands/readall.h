#pragma once
// `readall`: the 32-bit value now held at each address of a candidate file.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "support/command_words.h"

void ReadAll(IMemoryReader& reader, const std::string& path);

struct ReadAllOptions {
    std::string path;  // UTF-8; hp_candidates.txt beside the executable when none is given
};
// The words after the command word, converted as the command has always read them (its
// required words are there).
ReadAllOptions ReadReadAllWords(const Arguments& args);
