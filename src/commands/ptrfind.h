#pragma once
// ptrfind: the static chains that lead to the target in every session, from the pointer maps
// ptrmap wrote (no game needed): every chain from a cell inside a module of the first map to
// its target, of at most `depth` links each within the offset limit, that walked in each
// further map leads to that map's own target. The chains go to chains.txt (only new lines
// appended), shortest first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_words.h"

struct PtrFindOptions {
    std::vector<std::string> maps;  // as the user named them; none: every map beside the executable
    size_t depth = 6;
    uint64_t maxOffset = 0x1000;
    bool negative = false;   // offsets in [-maxOffset, 0) too
    uint64_t max = 1000000;  // chains written at most
    bool anyBuild = false;   // maps of different builds searched together
};

// The words after `ptrfind`. False with `error` naming the word.
bool ReadPtrFindWords(const Arguments& args, PtrFindOptions& options, std::string& error);

// The maps beside the executable: ptrmap_<n>.ptrmap by n, then the other *.ptrmap by name.
std::vector<std::filesystem::path> MapsBesideExecutable(const std::filesystem::path& directory);

// The exit code: 0 done, 1 when a map cannot be read, the maps' builds differ or chains.txt
// cannot be written.
int PtrFind(const PtrFindOptions& options);
