#pragma once
// The game's own code that reads the in-game state global, as a game's frame does: the
// global loaded with a RIP-relative mov, compared with a RIP-relative cmp, and the local
// player read through the state. A reader finds the global by these instructions.

#include "image.h"

#include <cstdint>
#include <string>
#include <vector>

// What one frame of the game code read. The session keeps it on main's stack, so it holds
// no pointer into the objects on the routes to the life: a reader's backward chain search
// would otherwise walk into the stack, where every frame points at its neighbours.
struct Frame {
  std::uintptr_t state_inverted = 0;  // ~ the global's value (the truth prints state())
  bool player_seen = false;           // the state's local player was not null
  bool current = false;               // the cmp found the state still current
  std::uintptr_t state() const { return ~state_inverted; }
};

// False when the linker did not put the global on the in-game state cell of `image`.
bool game_code_placed(const Image& image, std::string& error);
Frame run_frame();
// Where the instructions that reach the global sit (absolute), in code order: the mov,
// then the cmp. Each is [REX.W] opcode, ModRM 00 reg 101 and a displacement that ends it.
std::vector<std::uintptr_t> ingame_code_references();
