#pragma once
// `map`: the game's modules, then the PE sections of its executable read from the file.

#include <cstdint>
#include <filesystem>

#include "core/game_target.h"

void MapModules(const GameTarget& game);

// Prints and logs the section lines of the PE file at `path`; the heading comes first
// once the file is open, and the listing stops silently at the first bad header.
void PrintPeSections(const std::filesystem::path& path);
