#pragma once

#include <cstdint>
#include <string>

struct Vitals {
  std::uint32_t life = 1426, max_life = 1426;
  std::uint32_t es = 2416, max_es = 2416;
  std::uint32_t ward = 826, max_ward = 826;
  std::uint32_t mana = 828, max_mana = 828;
  std::uint32_t spirit = 8, max_spirit = 138;
  std::uint32_t max_rage = 30;
  float x = 1523.5f, y = 874.25f, z = 46.0f;
};

// One noise piece is at most 256 MiB; this many of them at most.
inline constexpr std::uint32_t kMaxNoisePieces = 1024;

struct Options {
  std::uint64_t seed = 0x05EED0F;
  std::uint32_t noise_mb = 32;
  std::uint32_t piece_mb = 64;
  double pointer_density = 0.10;  // share of noise qwords that point into the noise
  std::uint32_t pointer_cells = 0;
  std::uint32_t player_pointers = 0;  // cells side by side holding the player's address
  std::uint32_t extra_chains = 0;     // static cells that each start one more level-3 route
  std::uint32_t census_objects = 0;   // Loot::Drop objects side by side, for the classes benchmark
  bool slot_route = false;            // a static route through the player's slot of the entity array
  bool deep = false;                  // routes of 4 to 6 short links, and decoy routes that follow the seed
  std::uint32_t entities = 40;  // besides the player
  std::uint32_t player_id = 4821;
  std::string name = "Ashen_Wanderer";
  std::uint32_t hud_copies = 1;
  std::uint32_t terrain_width = 400, terrain_height = 300;
  double walkable = 0.40;
  bool signatures = true;
  bool twice = false;
  bool bridge_root_only = false;
  bool no_static = false;
  bool help = false;
  Vitals vitals;
};

// Fills `out` from the command line. On a bad command line returns false and
// says why in `error`.
bool parse_options(int argc, char** argv, Options& out, std::string& error);
std::string usage_text();
