#pragma once
// Who is in the entity array: made once from the seed, kept across relogs.

#include "options.h"

#include <cstdint>
#include <string>
#include <vector>

struct EntitySpec {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t life = 0, max_life = 0;  // 1..500
  float x = 0, y = 0, z = 0;
};

struct Roster {
  std::vector<EntitySpec> others;  // in array order, the player's slot left out
  std::size_t player_slot = 0;
  std::size_t slots() const { return others.size() + 1; }
  std::uint32_t capacity() const;  // power of two >= slots, at least 8
};

Roster make_roster(const Options& opts);
