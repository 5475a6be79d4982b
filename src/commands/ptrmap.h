#pragma once
// ptrmap: one sweep of the running game into a pointer map (pointer_map_file.h), the
// session's every pointer, for ptrfind to search with the game closed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_target.h"
#include "support/command_words.h"

struct PtrMapOptions {
    uint64_t address = 0;  // the target: the address the chains must lead to
    std::string out;       // the file as the user named it; "" for the next ptrmap_<n>.ptrmap
};

// The words after `ptrmap`: <address> [--out <file>]. False with `error` naming the word.
bool ReadPtrMapWords(const Arguments& args, PtrMapOptions& options, std::string& error);

// The first ptrmap_<n>.ptrmap in `directory`, n counted from 1, that does not exist.
std::filesystem::path NextMapPath(const std::filesystem::path& directory);

// The exit code: 0 with the map written, 1 when the target cannot be read, the game goes
// away during the sweep (nothing is written then) or the map cannot be written.
int PtrMap(const GameTarget& game, const PtrMapOptions& options);
