#pragma once
// The game objects: one arena of pages per login, laid out from the seed,
// with filler between the objects. relog builds a new world and drops the old.

#include "chains.h"
#include "classes.h"
#include "image.h"
#include "layout.h"
#include "noise.h"
#include "options.h"
#include "roster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Item {
  ClassId cls = ClassId::Weapon;
  std::size_t offset = 0;  // in the items' pages
};

// Everything is kept as arena offsets; the raw addresses are `arena` and `items`, and
// main keeps the World on its stack (see Noise for why).
struct World {
  std::byte* arena = nullptr;
  std::size_t arena_size = 0;
  std::uint64_t generation = 0;

  std::size_t ingame = 0, entity_map = 0, entity_array = 0, player = 0;
  std::size_t manager = 0, world_object = 0;
  std::array<std::size_t, 4> deep{};
  // --deep: the objects of each of deep_routes() in order (the last points at the player).
  std::vector<std::vector<std::size_t>> hop_objects;
  std::size_t hud = 0, rage = 0, mana = 0, spirit = 0, fog = 0, settings = 0;
  std::size_t area = 0, terrain = 0, grid = 0;
  std::size_t player_pointers = 0;  // opts.player_pointers cells, each holding the player's address
  std::vector<std::size_t> slots;  // entity object per array slot, the player's included
  std::uint64_t walkable = 0;

  std::vector<PlantedPointer> pointers;  // every pointer planted, so routes can be worked out

  // Items live in pages of their own (classed_objects.h), kept as offsets there.
  std::byte* items = nullptr;
  std::size_t items_size = 0;
  std::vector<Item> item_list;
};

bool build_world(const Options& opts, const Roster& roster, const Noise& noise, std::uint64_t generation,
                 World& world, std::string& error);
void release_world(World& world);

// Points the static cells at this world (or clears them, as options say).
void link_statics(const Image& image, const Options& opts, World& world);

// Writes every value that follows the player's state.
void write_vitals(const World& world, const Options& opts, const Vitals& vitals);

inline std::uintptr_t arena_address(const World& w, std::size_t offset) {
  return reinterpret_cast<std::uintptr_t>(w.arena) + offset;
}
inline std::size_t life_offset(const World& w) { return w.player + layout::kEntityLife; }

// The cell of the i-th --extra-chains route.
inline std::uint64_t extra_chain_rva(const Image& image, std::uint64_t i) {
  return image.StaticRva() + 0x1000 + rva::kExtraChainStride * i;
}
