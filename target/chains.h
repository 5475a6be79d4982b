#pragma once
// Pointer routes from static cells to the life component, worked out from
// the pointers the target planted itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `cell` is an RVA when in_module, else an arena offset; `value` is always an
// arena offset (the target never plants pointers into its image).
struct PlantedPointer {
  bool in_module = false;
  std::uint64_t cell = 0;
  std::uint64_t value = 0;
};

// Walk: value of the static cell, plus offsets[0], is the next cell; and so
// on; value of the last cell plus offsets.back() is the goal.
struct Chain {
  std::string name;
  std::uint64_t static_rva = 0;
  std::vector<std::uint64_t> offsets;
};

// Every route of at most max_links links, each offset at most max_offset.
std::vector<Chain> find_chains(const std::vector<PlantedPointer>& pointers, std::uint64_t goal,
                               std::size_t max_links, std::uint64_t max_offset);

// The --deep routes and their decoys (whose offsets follow the seed), by name: deep4, deep5,
// deep6, decoy3 and decoy5.
std::vector<Chain> deep_routes(std::uint64_t seed);

// The routes built on purpose, by name; found routes not among them are "extra".
std::vector<Chain> planned_chains(std::size_t player_slot, std::uint64_t seed);
void name_chains(std::vector<Chain>& found, const std::vector<Chain>& planned);

// What kinds of search can find a chain: L1..L3, deep, root, bridge.
std::vector<std::string> chain_tags(const Chain& chain);
