/*
 * Builds the single JSON line that reports where everything in the running target is at this
 * moment. truth_line calls one builder per part, and each reads the Session through a const
 * reference. Arena offsets become addresses through arena_address, decoy offsets through
 * noise_address, and module values are RVAs reported beside or added to the module base. Pointer
 * chains are searched afresh from world.pointers on every call, then named against the routes
 * planned from the player's slot and the seed.
 */
#include "json.h"
#include "layout.h"
#include "session.h"

#include <algorithm>

namespace {

using namespace layout;

std::string address(const World& w, std::size_t offset) { return json_hex(arena_address(w, offset)); }

// The offset is the field constant passed by the caller, printed as a decimal number and not
// turned into an address.
std::string pool(std::uint32_t cur, std::uint32_t max, std::size_t offset) {
  return json_object({{"cur", json_uint(cur)}, {"max", json_uint(max)}, {"offset", json_uint(offset)}});
}

std::string module_part(const Session& s) {
  const ModuleInfo& m = s.image.module;
  return json_object({{"name", json_text("PathOfExile.exe")},
                      {"base", json_hex(m.base)},
                      {"size", json_hex(m.size)},
                      {"path", json_text(m.path)},
                      {"build_id", json_text(m.build_id)},
                      {"layout_hash", json_hex(m.layout_hash)}});
}

// tracking lists every word that follows the current life: the life field, hud_copies HUD words
// spaced kHudStride apart from kHudLife, and the session's own Vitals; the default hud_copies of 1
// gives three entries.
std::string life_part(const Session& s) {
  const World& w = s.world;
  std::vector<std::string> tracking = {address(w, life_offset(w))};
  for (std::size_t i = 0; i < s.opts.hud_copies; ++i) tracking.push_back(address(w, w.hud + kHudLife + i * kHudStride));
  // The session's own copy (on main's stack) follows the life too, as a game's would.
  tracking.push_back(json_hex(reinterpret_cast<std::uintptr_t>(&s.vitals.life)));
  return json_object({{"addr", address(w, life_offset(w))},
                      {"cur", json_uint(s.vitals.life)},
                      {"max", json_uint(s.vitals.max_life)},
                      {"tracking", json_list(tracking)}});
}

std::string pools_part(const Session& s) {
  const World& w = s.world;
  const Vitals& v = s.vitals;
  return json_object({
      {"es", pool(v.es, v.max_es, kEsCur)},
      {"ward", pool(v.ward, v.max_ward, kWardCur)},
      {"mana", pool(v.mana, v.max_mana, kManaCur)},
      {"spirit", pool(v.spirit, v.max_spirit, kSpiritCur)},
      {"rage", json_object({{"addr", address(w, w.rage + kRagePair)}, {"cur", "0"}, {"max", json_uint(v.max_rage)}})},
      {"mana_objects", json_list({address(w, w.mana)})},
      {"mana_pair_offset", json_uint(kManaPair)},
      {"mana_pointers", json_list({address(w, life_offset(w) + kManaPointer)})},
      {"spirit_objects", json_list({address(w, w.spirit)})},
      {"spirit_pair_offset", json_uint(kSpiritPair)},
      {"spirit_pointers", json_list({address(w, life_offset(w) + kSpiritPointer)})},
  });
}

std::string code_references() {
  std::vector<std::string> sites;
  for (std::uintptr_t site : ingame_code_references()) sites.push_back(json_hex(site));
  return json_list(sites);
}

// static_value is whatever read_cell finds at rva::kIngame in the image now, reported next to the
// arena address of the object.
std::string ingame_part(const Session& s) {
  const World& w = s.world;
  return json_object({
      {"addr", address(w, w.ingame)},
      {"static_rva", json_hex(rva::kIngame)},
      {"static_value", json_hex(read_cell(s.image, rva::kIngame))},
      {"player_offset", json_hex(kIngamePlayer)},
      {"entity_map_offset", json_hex(kIngameEntityMap)},
      {"entity_map", json_object({{"addr", address(w, w.entity_map)},
                                  {"capacity", json_uint(s.roster.capacity())},
                                  {"count", json_uint(s.roster.slots())},
                                  {"entries", address(w, w.entity_array)}})},
      {"code_references", code_references()},
      {"code_state", json_hex(s.frame.state())},
  });
}

std::string player_part(const Session& s) {
  const World& w = s.world;
  const Vitals& v = s.vitals;
  return json_object({{"addr", address(w, w.player)},
                      {"name", json_text(s.opts.name)},
                      {"id", json_uint(s.opts.player_id)},
                      {"pos_addr", address(w, w.player + kEntityPos)},
                      {"pos", json_list({json_float(v.x), json_float(v.y), json_float(v.z)})}});
}

// slot walks the whole array while other advances only on non-player slots. With player_slot 2,
// slots 0 and 1 use others[0] and others[1], slot 2 uses the option name and the session's life,
// and slot 3 uses others[2].
std::string entities_part(const Session& s) {
  const World& w = s.world;
  std::vector<std::string> objects, names, lives;
  for (std::size_t slot = 0, other = 0; slot < s.roster.slots(); ++slot) {
    objects.push_back(address(w, w.slots[slot]));
    if (slot == s.roster.player_slot) {
      names.push_back(json_text(s.opts.name));
      lives.push_back(json_uint(s.vitals.life));
    } else {
      names.push_back(json_text(s.roster.others[other].name));
      lives.push_back(json_uint(s.roster.others[other++].life));
    }
  }
  // Array entries are 8 bytes wide, so the player's entry is entity_array plus 8 times the slot.
  return json_object({{"array", address(w, w.entity_array)},
                      {"player_slot", address(w, w.entity_array + 8 * s.roster.player_slot)},
                      {"player_index", json_uint(s.roster.player_slot)},
                      {"life_offset", json_hex(kEntityLife)},
                      {"name_offset", json_hex(kEntityName)},
                      {"count", json_uint(s.roster.slots())},
                      {"objects", json_list(objects)},
                      {"names", json_list(names)},
                      {"lives", json_list(lives)}});
}

std::string chains_part(const Session& s) {
  // Passes 6 and 0x10000 as limits to find_chains, with the life field as the goal; name_chains
  // then labels the results using the routes planned for this player slot and seed.
  std::vector<Chain> chains = find_chains(s.world.pointers, life_offset(s.world), 6, 0x10000);
  name_chains(chains, planned_chains(s.roster.player_slot, s.opts.seed));
  std::vector<std::string> items;
  for (const Chain& c : chains) {
    std::vector<std::string> offsets, tags;
    for (std::uint64_t o : c.offsets) offsets.push_back(json_hex(o));
    for (const std::string& t : chain_tags(c)) tags.push_back(json_text(t));
    items.push_back(json_object({{"name", json_text(c.name)},
                                 {"tags", json_list(tags)},
                                 {"target", json_text("life")},
                                 {"static_rva", json_hex(c.static_rva)},
                                 {"offsets", json_list(offsets)}}));
  }
  return json_list(items);
}

// Only cells planted inside the module are listed, keyed by RVA, each with the arena address it
// holds.
std::string static_cells_part(const Session& s) {
  std::vector<std::string> items;
  for (const PlantedPointer& p : s.world.pointers)
    if (p.in_module)
      items.push_back(json_object({{"rva", json_hex(p.cell)}, {"value", address(s.world, p.value)}}));
  return json_list(items);
}

std::string roots_part() {
  std::vector<std::string> items;
  for (std::uint64_t r : rva::kRoots) items.push_back(json_hex(r));
  return json_list(items);
}

std::string signatures_part(const Session& s) {
  auto absolute = [&](const std::vector<std::uint64_t>& rvas) {
    std::vector<std::string> out;
    for (std::uint64_t r : rvas) out.push_back(json_hex(s.image.module.base + r));
    return json_list(out);
  };
  // InGameStateBase and AreaExploration both report the sites in code.ingame.
  return json_object({{"InGameStateBase", absolute(s.code.ingame)},
                      {"AreaExploration", absolute(s.code.ingame)},
                      {"VolumetricFog", absolute(s.code.fog)},
                      {"EntityListRoot", absolute(s.code.entity_list)}});
}

// miss_addr comes from the noise, not the arena.
std::string terrain_part(const Session& s) {
  const World& w = s.world;
  return json_object({{"header", address(w, w.terrain)},
                      {"grid", address(w, w.grid)},
                      {"width", json_uint(s.opts.terrain_width)},
                      {"height", json_uint(s.opts.terrain_height)},
                      {"walkable", json_uint(w.walkable)},
                      {"pointer_cell", address(w, w.area + kAreaTerrain)},
                      {"probe_addr", address(w, w.area + kAreaProbe)},
                      {"miss_addr", json_hex(noise_miss_address(s.noise))}});
}

std::string decoys_part(const Session& s) {
  auto where = [&](const std::vector<std::uint64_t>& offsets) {
    std::vector<std::string> out;
    for (std::uint64_t o : offsets) out.push_back(json_hex(noise_address(s.noise, o)));
    return json_list(out);
  };
  const Decoys& d = s.noise.decoys;
  // life_value is the starting life from the options, not the session's current life, because the
  // decoys keep the starting value.
  return json_object({{"life_value", json_uint(s.opts.vitals.life)},
                      {"life_words", where(d.life_words)},
                      {"stat_triples", where(d.stat_triples)},
                      {"position_copies", where(d.position_copies)},
                      {"floats", where(d.floats)}});
}

std::string noise_part(const Session& s) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < s.noise.count; ++i)
    pieces.push_back(json_object({{"addr", json_hex(reinterpret_cast<std::uintptr_t>(s.noise.pieces[i].addr))},
                                  {"size", json_hex(s.noise.pieces[i].size)}}));
  // Pieces are listed in allocation order up to count; the seed is printed in decimal.
  return json_object({{"mb", json_uint(s.opts.noise_mb)},
                      {"seed", json_uint(s.opts.seed)},
                      {"pointer_density", json_real(s.opts.pointer_density)},
                      {"pieces", json_list(pieces)}});
}

std::string bench_part(const Session& s) {
  // area covers the 0x3F8 bytes up to the life field: with life at 0x10000 it is [0xFC08,
  // 0x10000]. pointer_cells reports noise.bench_cells instead of the option.
  const std::uintptr_t life = arena_address(s.world, life_offset(s.world));
  return json_object({{"pointer_cells", json_uint(s.noise.bench_cells)},
                      {"area", json_list({json_hex(life - 0x3F8), json_hex(life)})},
                      {"player_pointers", json_object({{"addr", json_hex(arena_address(s.world, s.world.player_pointers))},
                                                       {"count", json_uint(s.opts.player_pointers)}})}});
}

// The --extra-chains routes: cells side by side from first_rva, each starting the route
// `offsets`.
std::string extra_chains_part(const Session& s) {
  using namespace layout;
  // Only the first cell's RVA is asked of the image; later cells are described by the stride.
  return json_object({{"count", json_uint(s.opts.extra_chains)},
                      {"first_rva", json_hex(extra_chain_rva(s.image, 0))},
                      {"stride", json_hex(rva::kExtraChainStride)},
                      {"offsets", json_list({json_hex(kManagerWorld), json_hex(kWorldPlayer), json_hex(kEntityLife)})}});
}

// Every class the image holds and its objects (ascending), the --census-objects ones only
// counted (they are side by side from census.addr). The lists hold offsets, never addresses
// (see life_part): the objects of one class lie in one place, the arena or the items' pages.
std::string classes_part(const Session& s) {
  const World& w = s.world;
  // Lists are indexed by ClassId's numeric value, so kClasses must be in ClassId order.
  std::vector<std::vector<std::size_t>> offsets(kClasses.size());
  const auto add = [&](ClassId id, std::size_t at) { offsets[static_cast<std::size_t>(id)].push_back(at); };
  add(ClassId::InGameState, w.ingame);
  for (std::size_t entity : w.slots) {
    // Each slot is recorded as Player if it is the player's object and as Monster otherwise, and
    // also adds a Life object at kEntityLifeHolder.
    add(entity == w.player ? ClassId::Player : ClassId::Monster, entity);
    add(ClassId::Life, entity + kEntityLifeHolder);
  }
  for (const Item& item : w.item_list) add(item.cls, item.offset);
  std::vector<std::string> items;
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    const ClassId id = static_cast<ClassId>(i);
    // Offsets of Weapon, Armour and Flask objects are relative to w.items and are added to that
    // pointer; every other class goes through arena_address.
    const bool in_items = id == ClassId::Weapon || id == ClassId::Armour || id == ClassId::Flask;
    std::sort(offsets[i].begin(), offsets[i].end());
    std::vector<std::string> addresses;
    for (std::size_t at : offsets[i])
      addresses.push_back(in_items ? json_hex(reinterpret_cast<std::uintptr_t>(w.items) + at) : address(w, at));
    // Drop's count adds the census objects, which are counted but never listed.
    const std::size_t census = id == ClassId::Drop ? s.census.count : 0;
    items.push_back(json_object({{"name", json_text(kClasses[i].name)},
                                 {"decorated", json_text(kClasses[i].decorated)},
                                 {"vtable_rva", json_hex(s.classes.vtable[i])},
                                 {"locator_rva", json_hex(s.classes.locator[i])},
                                 {"descriptor_rva", json_hex(s.classes.descriptor[i])},
                                 {"count", json_uint(offsets[i].size() + census)},
                                 {"objects", json_list(addresses)}}));
  }
  return json_list(items);
}

std::string census_part(const Session& s) {
  // Census objects lie kDropSize apart starting at census.pages.
  return json_object({{"addr", json_hex(reinterpret_cast<std::uintptr_t>(s.census.pages))},
                      {"count", json_uint(s.census.count)},
                      {"stride", json_hex(kDropSize)},
                      {"class", json_text(kClasses[static_cast<std::size_t>(ClassId::Drop)].name)}});
}

}  // namespace

std::string truth_line(const Session& s, const char* event) {
  // own_pid is asked again on every line; the key order here is the order in the output.
  return json_object({
      {"event", json_text(event)},
      {"pid", json_uint(own_pid())},
      {"generation", json_uint(s.world.generation)},
      {"module", module_part(s)},
      {"life", life_part(s)},
      {"pools", pools_part(s)},
      {"ingame", ingame_part(s)},
      {"player", player_part(s)},
      {"entities", entities_part(s)},
      {"chains", chains_part(s)},
      {"extra_chains", extra_chains_part(s)},
      {"static_cells", static_cells_part(s)},
      {"roots", roots_part()},
      {"signatures", signatures_part(s)},
      {"terrain", terrain_part(s)},
      {"decoys", decoys_part(s)},
      {"arena", json_object({{"addr", json_hex(arena_address(s.world, 0))}, {"size", json_hex(s.world.arena_size)}})},
      {"noise", noise_part(s)},
      {"bench", bench_part(s)},
      {"classes", classes_part(s)},
      {"census", census_part(s)},
  });
}
