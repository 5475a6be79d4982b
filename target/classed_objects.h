#pragma once
// The game's classed objects: the in-game state, the player and the monsters (the entities)
// and each entity's life component start with their class's vtable; items of three classes
// live in pages of their own; --census-objects plants that many more for the benchmark.

#include "classes.h"
#include "image.h"
#include "options.h"
#include "roster.h"
#include "world.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the vtables of the world's objects (after build_world) and builds its items (their
// kinds, names and numbers from the seed, their places from the seed and the generation).
bool dress_world(const Options& opts, const Image& image, const ClassMarks& marks, const Roster& roster, World& world,
                 std::string& error);

// The --census-objects objects: Loot::Drop, side by side, kept for the whole session.
struct Census {
  std::byte* pages = nullptr;
  std::size_t size = 0;
  std::uint32_t count = 0;
};

bool build_census(const Options& opts, const Image& image, const ClassMarks& marks, Census& census,
                  std::string& error);
