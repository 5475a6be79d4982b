/*
 * Builds a synthetic game world inside one arena of pages and keeps every object as an offset into
 * it. build_world seeds an Rng from the seed and the generation, lets plan choose every offset and
 * the arena size before anything is allocated, fills the arena with noise, then has fill_objects
 * write the objects and the pointers between them. Each pointer written through point is recorded
 * in World::pointers with its cell and target, so routes can be worked out later. link_statics
 * then aims the image's static cells into this arena, and write_vitals rewrites the player-derived
 * values whenever they change.
 */
#include "world.h"

#include "layout.h"
#include "os.h"
#include "rng.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

using namespace layout;

// Rounds v up to a multiple of a, which must be nonzero: v = 0x1234 and a = 16 give 0x1240.
std::size_t align_up(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// Writes go through memcpy, so offsets need no alignment. The World is const, but the bytes behind
// its arena pointer stay writable.
void put32(const World& w, std::size_t off, std::uint32_t v) { std::memcpy(w.arena + off, &v, 4); }
void putf(const World& w, std::size_t off, float v) { std::memcpy(w.arena + off, &v, 4); }

// Stores the absolute address (arena base plus target) in the 8 bytes at cell, so the arena must
// already be allocated. The pointer is also recorded as non-static, meaning its cell is an arena
// offset rather than an image RVA.
void point(World& w, std::size_t cell, std::size_t target) {
  std::uint64_t v = arena_address(w, target);
  std::memcpy(w.arena + cell, &v, 8);
  w.pointers.push_back(PlantedPointer{false, cell, target});
}

void clear(const World& w, std::size_t off, std::size_t size) { std::memset(w.arena + off, 0, size); }

void put_entity(World& w, std::size_t at, const std::string& name, std::uint32_t id, float x, float y, float z) {
  // The whole entity is zeroed first, so every field not written below reads 0, and a name shorter
  // than its field is followed by zeros.
  clear(w, at, kEntitySize);
  std::memcpy(w.arena + at + kEntityName, name.data(), name.size());
  put32(w, at + kEntityId, id);
  putf(w, at + kEntityPos, x);
  putf(w, at + kEntityPos + 4, y);
  putf(w, at + kEntityPos + 8, z);
  put32(w, at + kEntityLife - 8, 2);
  put32(w, at + kEntityLife - 4, 4);
}

// Where everything goes. Objects on a route to the life component come
// first, each followed by a moat; the plain objects follow, then the terrain
// behind a moat of its own so its probe window holds filler only.
std::size_t plan(World& w, const Options& opts, const Roster& roster, Rng& rng) {
  std::size_t cursor = kMoat + rng.between(0, 0x4000);  // the arena start is a pointer the target keeps
  // Aligns the cursor to 16, hands that out, then moves past the object plus a random gap drawn
  // between gap_lo and gap_hi. For example, with cursor 0x10005, size 0x100 and a gap of 0x200, it
  // returns 0x10010 and leaves the cursor at 0x10310.
  auto place = [&](std::size_t size, std::size_t gap_lo, std::size_t gap_hi) {
    cursor = align_up(cursor, 16);
    std::size_t at = cursor;
    cursor += size + rng.between(gap_lo, gap_hi);
    return at;
  };

  // routed and sizes are parallel: entry i of each describes the same object. The entity array
  // takes 8 bytes per slot of capacity.
  std::vector<std::size_t*> routed = {&w.deep[0], &w.deep[1], &w.deep[2],   &w.deep[3],    &w.manager,
                                      &w.world_object, &w.ingame, &w.entity_map, &w.entity_array};
  std::vector<std::size_t> sizes = {kDeepSize, kDeepSize, kDeepSize, kDeepSize, kManagerSize,
                                    kWorldSize, kIngameSize, kMapSize, roster.capacity() * std::size_t{8}};
  if (opts.deep) {
    const std::vector<Chain> routes = deep_routes(opts.seed);
    w.hop_objects.resize(routes.size());
    // A route with n offsets gets n - 1 hop objects, so each route needs at least one offset.
    for (std::size_t r = 0; r < routes.size(); ++r) w.hop_objects[r].assign(routes[r].offsets.size() - 1, 0);
    for (std::vector<std::size_t>& objects : w.hop_objects)
      for (std::size_t& object : objects) {
        // These pointers into hop_objects stay valid only because no inner or outer vector is
        // resized after this loop.
        routed.push_back(&object);
        sizes.push_back(kHopSize);
      }
  }
  std::vector<std::size_t> order(routed.size());
  std::iota(order.begin(), order.end(), 0);
  // Fisher-Yates shuffle, so the routed objects land in a seed-dependent order, each followed by a
  // gap of at least a moat.
  for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
  for (std::size_t i : order) *routed[i] = place(sizes[i], kMoat, kMoat + 0x8000);
  w.player = place(kEntitySize, kMoat, kMoat + 0x8000);

  w.hud = place(kHudSize, 0x100, 0x3000);
  w.rage = place(kRageObjectSize, 0x100, 0x3000);
  w.mana = place(kPoolObjectSize, 0x100, 0x3000);
  w.spirit = place(kPoolObjectSize, 0x100, 0x3000);
  w.fog = place(kFogSize, 0x100, 0x3000);
  w.settings = place(kSettingsSize, 0x100, 0x3000);

  // Entities sit in memory in another order than in the array.
  w.slots.assign(roster.slots(), 0);
  std::vector<std::size_t> memory_order(roster.slots());
  std::iota(memory_order.begin(), memory_order.end(), 0);
  for (std::size_t i = memory_order.size(); i > 1; --i) std::swap(memory_order[i - 1], memory_order[rng.below(i)]);
  // The player's slot reuses w.player, placed earlier among the routed objects. Every other slot
  // gets a fresh entity block, in shuffled memory order.
  for (std::size_t slot : memory_order)
    w.slots[slot] = slot == roster.player_slot ? w.player : place(kEntitySize, 0x100, 0x3000);

  // Cells that all point at the player, behind moats so that they start no route.
  if (opts.player_pointers != 0) {
    cursor += kMoat;
    // The cells get a moat before them and exactly one moat after.
    w.player_pointers = place(std::size_t{opts.player_pointers} * 8, kMoat, kMoat);
  }

  cursor += kMoat;
  w.area = place(kAreaSize, 0x100, 0x3000);
  w.terrain = place(kTerrainHeaderSize, 0x100, 0x3000);
  w.grid = place(std::size_t{opts.terrain_width} * opts.terrain_height, 0x100, 0x3000);
  // The arena ends one moat past the last object, rounded up to 64 KiB: a sum of 0x123456 becomes
  // 0x130000.
  return align_up(cursor + kMoat, 0x10000);
}

// Walkable blobs: a coarse random lattice, smoothed, cut at the level that
// leaves the asked share walkable.
std::uint64_t make_grid(World& w, const Options& opts, Rng& rng) {
  const std::size_t width = opts.terrain_width, height = opts.terrain_height, step = 16;
  // Two extra lattice points per axis keep gx + 1 and gy + 1 in range: width 100 gives lw = 8, and
  // x = 99 reads columns 6 and 7.
  const std::size_t lw = width / step + 2, lh = height / step + 2;
  std::vector<std::uint8_t> lattice(lw * lh);
  for (auto& v : lattice) v = static_cast<std::uint8_t>(rng.next());
  auto* cells = reinterpret_cast<std::uint8_t*>(w.arena + w.grid);
  std::array<std::uint64_t, 256> histogram{};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      std::size_t gx = x / step, gy = y / step;
      double fx = static_cast<double>(x % step) / double{step}, fy = static_cast<double>(y % step) / double{step};
      // Bilinear interpolation between the four lattice corners around the cell, with fx and fy in
      // [0, 15/16].
      double top = lattice[gy * lw + gx] * (1 - fx) + lattice[gy * lw + gx + 1] * fx;
      double bottom = lattice[(gy + 1) * lw + gx] * (1 - fx) + lattice[(gy + 1) * lw + gx + 1] * fx;
      auto level = static_cast<std::uint8_t>(top * (1 - fy) + bottom * fy);
      cells[y * width + x] = level;
      ++histogram[level];
    }
  const auto wanted = static_cast<std::uint64_t>(opts.walkable * static_cast<double>(width * height));
  unsigned cut = 256;
  // Walks the histogram down from level 255, adding counts until at least wanted cells are
  // covered. With 10 cells at 255, 30 at 254 and wanted = 25, cut ends at 254 and 40 cells open,
  // so ties can overshoot. The walk stops at 1, so level 0 never opens, and wanted = 0 leaves cut
  // at 256 with nothing open.
  for (std::uint64_t have = 0; cut > 1 && have < wanted;) have += histogram[--cut];
  std::uint64_t walkable = 0;
  for (std::size_t i = 0; i < width * height; ++i) {
    bool open = cells[i] >= cut;
    // Open cells take a value from 1 to 4 taken from the low two bits of their level; closed cells
    // are 0.
    cells[i] = open ? static_cast<std::uint8_t>(1 + (cells[i] & 3)) : 0;
    walkable += open;
  }
  return walkable;
}

void fill_objects(World& w, const Options& opts, const Roster& roster, Rng& rng) {
  for (std::size_t i = 0; i < 3; ++i) {
    clear(w, w.deep[i], kDeepSize);
    // deep[0] to deep[2] each point at the next one; deep[3] closes the chain at the player.
    point(w, w.deep[i] + kDeepHops[i], w.deep[i + 1]);
  }
  clear(w, w.deep[3], kDeepSize);
  point(w, w.deep[3] + kDeepHops[3], w.player);

  if (opts.deep) {
    const std::vector<Chain> routes = deep_routes(opts.seed);
    for (std::size_t r = 0; r < routes.size(); ++r) {
      const std::vector<std::size_t>& objects = w.hop_objects[r];
      for (std::size_t k = 0; k < objects.size(); ++k) {
        clear(w, objects[k], kHopSize);
        // Hop k holds its pointer at the route's k-th offset and points at hop k + 1, or at the
        // player for the last hop.
        point(w, objects[k] + routes[r].offsets[k], k + 1 < objects.size() ? objects[k + 1] : w.player);
      }
    }
  }

  clear(w, w.manager, kManagerSize);
  point(w, w.manager + kManagerWorld, w.world_object);
  clear(w, w.world_object, kWorldSize);
  point(w, w.world_object + kWorldPlayer, w.player);

  clear(w, w.ingame, kIngameSize);
  point(w, w.ingame + kIngamePlayer, w.player);
  point(w, w.ingame + kIngameEntityMap, w.entity_map);
  point(w, w.ingame + kIngamePlayerAgain, w.player);

  clear(w, w.entity_map, kMapSize);
  put32(w, w.entity_map + kMapCapacity, roster.capacity());
  put32(w, w.entity_map + kMapCount, static_cast<std::uint32_t>(roster.slots()));
  point(w, w.entity_map + kMapEntries, w.entity_array);

  // The whole capacity is cleared, so the array slots from slots() up to capacity stay null.
  clear(w, w.entity_array, roster.capacity() * std::size_t{8});
  for (std::size_t slot = 0, other = 0; slot < roster.slots(); ++slot) {
    point(w, w.entity_array + 8 * slot, w.slots[slot]);
    if (slot == roster.player_slot) continue;
    // others is indexed apart from slot and skips the player's slot, so it must list the
    // non-player entities in slot order.
    const EntitySpec& e = roster.others[other++];
    put_entity(w, w.slots[slot], e.name, e.id, e.x, e.y, e.z);
    const std::size_t life = w.slots[slot] + kEntityLife;
    put32(w, life + kLifeCur, e.life);
    put32(w, life + kLifeMax, e.max_life);
    put32(w, life + kLifeMaxAgain, e.max_life);
  }

  const Vitals& v = opts.vitals;
  put_entity(w, w.player, opts.name, opts.player_id, v.x, v.y, v.z);
  // put_entity cleared the player's block, so these pointers into its life component must come
  // after it.
  point(w, life_offset(w) + kManaPointer, w.mana);
  point(w, life_offset(w) + kSpiritPointer, w.spirit);

  clear(w, w.hud, kHudSize);
  clear(w, w.rage, kRageObjectSize);
  clear(w, w.mana, kPoolObjectSize);
  clear(w, w.spirit, kPoolObjectSize);
  clear(w, w.fog, kFogSize);
  // The same 0.35 density that link_statics writes into the image's kFogDensity cell.
  putf(w, w.fog + 0x10, 0.35f);
  putf(w, w.fog + 0x14, 120.0f);
  clear(w, w.settings, kSettingsSize);
  put32(w, w.settings + 0x8, 1920);
  put32(w, w.settings + 0xC, 1080);

  for (std::size_t i = 0; i < opts.player_pointers; ++i) point(w, w.player_pointers + 8 * i, w.player);

  clear(w, w.area, kAreaSize);
  put32(w, w.area + 0x10, 68);
  point(w, w.area + kAreaTerrain, w.terrain);
  clear(w, w.terrain, kTerrainHeaderSize);
  put32(w, w.terrain + kTerrainWidth, opts.terrain_width);
  put32(w, w.terrain + kTerrainHeight, opts.terrain_height);
  point(w, w.terrain + kTerrainGrid, w.grid);
  // The grid comes last, so it draws from the Rng after every placement and filler choice.
  w.walkable = make_grid(w, opts, rng);
}

}  // namespace

bool build_world(const Options& opts, const Roster& roster, const Noise& noise, std::uint64_t generation,
                 World& world, std::string& error) {
  // Adding the generation to the stream gives each rebuilt world a different layout from the same
  // seed.
  Rng rng = stream(opts.seed, streams::kLayout + generation);
  world = World{};
  world.generation = generation;
  // plan only computes offsets, so the arena size is known before the allocation.
  world.arena_size = plan(world, opts, roster, rng);
  world.arena = static_cast<std::byte*>(allocate_pages(world.arena_size));
  if (!world.arena) {
    error = "could not allocate the game arena";
    return false;
  }
  // Filler goes in first; fill_objects then clears and overwrites each object's bytes.
  fill_noise(world.arena, world.arena_size, rng, noise, opts.pointer_density);
  fill_objects(world, opts, roster, rng);
  return true;
}

void release_world(World& world) {
  // Nulling both pointers after freeing makes a second call do nothing.
  if (world.arena) release_pages(world.arena, world.arena_size);
  world.arena = nullptr;
  if (world.items) release_pages(world.items, world.items_size);
  world.items = nullptr;
}

void link_statics(const Image& image, const Options& opts, World& w) {
  // A wanted cell gets the target's address and is recorded as a static pointer keyed by RVA. An
  // unwanted cell is written as 0 and left unrecorded.
  auto link = [&](std::uint64_t rva, std::size_t target, bool wanted) {
    write_cell(image, rva, wanted ? arena_address(w, target) : 0);
    if (wanted) w.pointers.push_back(PlantedPointer{true, rva, target});
  };
  const bool routes = !opts.no_static;
  link(rva::kIngame, w.ingame, routes);
  // bridge_root_only also clears the direct player cell.
  link(rva::kPlayer, w.player, routes && !opts.bridge_root_only);
  link(rva::kManager, w.manager, routes);
  link(rva::kDeep, w.deep[0], routes);
  link(rva::kEntityArray, w.entity_array, routes && opts.slot_route);
  const std::vector<Chain> deep = opts.deep ? deep_routes(opts.seed) : std::vector<Chain>{};
  // Each deep route's static cell points at its first hop object.
  for (std::size_t r = 0; r < deep.size(); ++r) link(deep[r].static_rva, w.hop_objects[r][0], routes);
  // Routes [[[cell]+0x2B40]+0x1C8]+0x3D8 like the L3 route, one per cell. They are not
  // planted pointers: millions of them would make every truth line huge; the truth says
  // where they are instead.
  const std::uint64_t manager = routes ? arena_address(w, w.manager) : 0;
  // Each extra cell holds the manager's address, or 0 when routes are off.
  for (std::uint64_t i = 0; i < opts.extra_chains; ++i)
    write_cell(image, extra_chain_rva(image, i), manager);
  // These cells are linked even under no_static.
  link(rva::kFog, w.fog, true);
  link(rva::kSettings, w.settings, true);
  link(rva::kHud, w.hud, true);
  float density = 0.35f;
  std::uint32_t bits = 0;
  // Copies the float's bit pattern, because write_cell takes an integer.
  std::memcpy(&bits, &density, 4);
  write_cell(image, rva::kFogDensity, bits);
}

void write_vitals(const World& world, const Options& opts, const Vitals& v) {
  const World& w = world;
  const std::size_t life = life_offset(w);
  put32(w, life + kLifeCur, v.life);
  put32(w, life + kLifeMax, v.max_life);
  put32(w, life + kLifeMaxAgain, v.max_life);
  put32(w, life + kEsCur, v.es);
  put32(w, life + kEsMax, v.max_es);
  put32(w, life + kWardCur, v.ward);
  put32(w, life + kWardMax, v.max_ward);
  put32(w, life + kManaCur, v.mana);
  put32(w, life + kManaMax, v.max_mana);
  put32(w, life + kSpiritCur, v.spirit);
  put32(w, life + kSpiritMax, v.max_spirit);
  putf(w, w.player + kEntityPos, v.x);
  putf(w, w.player + kEntityPos + 4, v.y);
  putf(w, w.player + kEntityPos + 8, v.z);
  for (std::size_t i = 0; i < opts.hud_copies; ++i) {
    // Copy i sits at kHudLife + i * kHudStride: life as an integer, then life / max_life as a
    // float 4 bytes later.
    put32(w, w.hud + kHudLife + i * kHudStride, v.life);
    putf(w, w.hud + kHudLife + i * kHudStride + 4, static_cast<float>(v.life) / static_cast<float>(v.max_life));
  }
  // The rage object's current value is always 0; only its maximum follows the vitals.
  put32(w, w.rage + kRagePair, 0);
  put32(w, w.rage + kRagePair + 4, v.max_rage);
  put32(w, w.mana + kManaPair, v.mana);
  put32(w, w.mana + kManaPair + 4, v.max_mana);
  put32(w, w.spirit + kSpiritPair, v.spirit);
  put32(w, w.spirit + kSpiritPair + 4, v.max_spirit);
}
