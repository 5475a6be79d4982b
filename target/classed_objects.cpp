#include "classed_objects.h"

#include "layout.h"
#include "os.h"
#include "rng.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

using namespace layout;

constexpr std::array<std::string_view, 6> kWeapons = {"Rusted Sword", "Driftwood Club", "Crude Bow",
                                                      "Jagged Maul",  "Gemini Claw",    "Void Sceptre"};
constexpr std::array<std::string_view, 6> kArmours = {"Iron Greaves", "Leather Cap", "Plate Vest",
                                                      "Wool Gloves",  "Chain Belt",  "Scholar Boots"};
constexpr std::array<std::string_view, 6> kFlasks = {"Life Flask",    "Mana Flask", "Quicksilver Flask",
                                                     "Granite Flask", "Ruby Flask", "Amethyst Flask"};

void put32(std::byte* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
void put64(std::byte* at, std::uint64_t v) { std::memcpy(at, &v, 8); }
void putf(std::byte* at, float v) { std::memcpy(at, &v, 4); }

float between(Rng& rng, float lo, float hi) { return lo + static_cast<float>(rng.unit()) * (hi - lo); }

// One item's fields. Its numbers stay clear of every pool the scanners look for: levels and
// qualities are small, pairs start at 1 and stay below the smallest pool maximum.
void fill_item(std::byte* at, ClassId cls, std::size_t index, Rng& rng) {
  const auto& names = cls == ClassId::Weapon ? kWeapons : cls == ClassId::Armour ? kArmours : kFlasks;
  const std::string_view name = names[index % names.size()];
  put32(at + kItemLevel, static_cast<std::uint32_t>(rng.between(1, 86)));
  put32(at + kItemQuality, static_cast<std::uint32_t>(rng.between(0, 20)));
  std::memcpy(at + kItemName, name.data(), std::min(name.size(), kItemNameMax));
  if (cls == ClassId::Weapon) {
    putf(at + kItemPair, between(rng, 0.8f, 1.8f));
    putf(at + kItemPair + 4, between(rng, 5.0f, 9.0f));
  } else if (cls == ClassId::Armour) {
    put32(at + kItemPair, static_cast<std::uint32_t>(rng.between(100, 700)));
    put32(at + kItemPair + 4, static_cast<std::uint32_t>(rng.between(100, 700)));
  } else {
    const auto most = static_cast<std::uint32_t>(rng.between(20, 60));
    put32(at + kItemPair, static_cast<std::uint32_t>(rng.between(1, most)));
    put32(at + kItemPair + 4, most);
  }
}

}  // namespace

bool dress_world(const Options& opts, const Image& image, const ClassMarks& marks, const Roster& roster, World& w,
                 std::string& error) {
  const auto vtable = [&](ClassId id) { return vtable_address(image, marks, id); };
  put64(w.arena + w.ingame, vtable(ClassId::InGameState));
  for (std::size_t slot = 0; slot < roster.slots(); ++slot) {
    const std::size_t entity = w.slots[slot];
    put64(w.arena + entity, vtable(entity == w.player ? ClassId::Player : ClassId::Monster));
    put64(w.arena + entity + kEntityLifeHolder, vtable(ClassId::Life));
  }

  // How many items of each kind and what they hold follow from the seed alone; where they
  // lie changes with every login.
  Rng kinds = stream(opts.seed, streams::kItems);
  Rng places = stream(opts.seed, streams::kItemLayout + w.generation);
  w.item_list.clear();
  std::size_t cursor = 0x100;
  for (ClassId cls : {ClassId::Weapon, ClassId::Armour, ClassId::Flask}) {
    const std::size_t count = kinds.between(3, 6);
    for (std::size_t i = 0; i < count; ++i) {
      w.item_list.push_back(Item{cls, cursor});
      cursor += kItemSize + places.between(1, 16) * 0x10;
    }
  }
  w.items_size = (cursor + 0xFFF) / 0x1000 * 0x1000;
  w.items = static_cast<std::byte*>(allocate_pages(w.items_size));
  if (!w.items) {
    error = "could not allocate the items";
    return false;
  }
  std::size_t index = 0;
  for (const Item& item : w.item_list) {
    put64(w.items + item.offset, vtable(item.cls));
    fill_item(w.items + item.offset, item.cls, index++, kinds);
  }
  return true;
}

bool build_census(const Options& opts, const Image& image, const ClassMarks& marks, Census& census,
                  std::string& error) {
  census = Census{};
  if (opts.census_objects == 0) return true;
  census.count = opts.census_objects;
  census.size = (std::size_t{census.count} * kDropSize + 0xFFF) / 0x1000 * 0x1000;
  census.pages = static_cast<std::byte*>(allocate_pages(census.size));
  if (!census.pages) {
    error = "could not allocate the census objects";
    return false;
  }
  const std::uint64_t drop = vtable_address(image, marks, ClassId::Drop);
  for (std::uint32_t i = 0; i < census.count; ++i) {
    std::byte* at = census.pages + std::size_t{i} * kDropSize;
    put64(at, drop);
    put32(at + kDropIndex, i + 1);
    put32(at + kDropStack, 1 + i % 20);
  }
  return true;
}
