/*
 * Builds the entity roster from its own seed stream, so options read through other streams, such
 * as the noise size, leave it unchanged. Names, ids, lives, positions and the player's slot depend
 * only on the seed and the entity count.
 */
#include "roster.h"

#include "rng.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 16> kKinds = {
    "Ghoul",  "Sentinel", "Wretch", "Stalker", "Marauder", "Harpy",  "Drifter", "Revenant",
    "Spider", "Zealot",   "Golem",  "Brute",   "Cultist",  "Siren",  "Ravager", "Skulker"};
constexpr std::array<std::string_view, 12> kTraits = {
    "Ashen", "Drowned", "Feral", "Hollow", "Rotting", "Gilded", "Blind", "Frost", "Bone", "Tidal", "Ember", "Grim"};

// 0.5 plus unit times 4999.5 lies in [0.5, 5000) before rounding to float, matching the range
// allowed for --x, --y and --z.
float random_coordinate(Rng& rng) { return static_cast<float>(0.5 + rng.unit() * 4999.5); }

}  // namespace

// Doubles from 8 until it reaches the slot count: the default 40 others plus the player make 41
// slots, so 8, 16, 32, 64.
std::uint32_t Roster::capacity() const {
  std::uint32_t cap = 8;
  while (cap < slots()) cap *= 2;
  return cap;
}

Roster make_roster(const Options& opts) {
  Rng rng = stream(opts.seed, streams::kRoster);
  Roster roster;
  roster.others.resize(opts.entities);
  for (EntitySpec& e : roster.others) {
    e.name = std::string(kTraits[rng.below(kTraits.size())]) + " " + std::string(kKinds[rng.below(kKinds.size())]);
    e.id = static_cast<std::uint32_t>(rng.between(1, 100000));
    e.max_life = static_cast<std::uint32_t>(rng.between(40, 500));
    e.life = static_cast<std::uint32_t>(rng.between(1, e.max_life));
    e.x = random_coordinate(rng);
    e.y = random_coordinate(rng);
    e.z = random_coordinate(rng);
  }
  // Drawn after every entity, so the slot depends on the entity count; it ranges over
  // 0..others.size() inclusive.
  roster.player_slot = rng.below(roster.slots());
  return roster;
}
