#include "chains.h"

#include "layout.h"
#include "rng.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kShortLink = 0x400, kDeepLink = 0x2000, kBridgeLink = 0x10000;

void walk_back(const std::vector<PlantedPointer>& pointers, std::uint64_t target, std::vector<std::uint64_t>& tail,
               std::size_t links_left, std::uint64_t max_offset, std::vector<Chain>& out) {
  for (const PlantedPointer& p : pointers) {
    if (p.value > target || target - p.value > max_offset) continue;
    tail.push_back(target - p.value);
    if (p.in_module) {
      out.push_back(Chain{"", p.cell, std::vector<std::uint64_t>(tail.rbegin(), tail.rend())});
    } else if (links_left > 1) {
      walk_back(pointers, p.cell, tail, links_left - 1, max_offset, out);
    }
    tail.pop_back();
  }
}

bool all_at_most(std::vector<std::uint64_t>::const_iterator from, std::vector<std::uint64_t>::const_iterator to,
                 std::uint64_t limit) {
  return std::all_of(from, to, [&](std::uint64_t o) { return o <= limit; });
}

}  // namespace

std::vector<Chain> find_chains(const std::vector<PlantedPointer>& pointers, std::uint64_t goal,
                               std::size_t max_links, std::uint64_t max_offset) {
  std::vector<Chain> out;
  std::vector<std::uint64_t> tail;
  walk_back(pointers, goal, tail, max_links, max_offset, out);
  std::sort(out.begin(), out.end(), [](const Chain& a, const Chain& b) {
    if (a.offsets.size() != b.offsets.size()) return a.offsets.size() < b.offsets.size();
    if (a.static_rva != b.static_rva) return a.static_rva < b.static_rva;
    return a.offsets < b.offsets;
  });
  return out;
}

std::vector<Chain> deep_routes(std::uint64_t seed) {
  using namespace layout;
  auto route = [](const char* name, std::uint64_t rva, const auto& hops) {
    Chain c{name, rva, std::vector<std::uint64_t>(hops.begin(), hops.end())};
    c.offsets.push_back(kEntityLife);
    return c;
  };
  Rng rng = stream(seed, streams::kDecoyRoutes);
  auto decoy = [&](const char* name, std::uint64_t rva, std::size_t links) {
    std::vector<std::uint64_t> hops;
    for (std::size_t i = 1; i < links; ++i) hops.push_back(8 * rng.between(1, kHopSize / 8 - 1));
    return route(name, rva, hops);
  };
  std::vector<Chain> routes = {route("deep4", rva::kDeepRoutes[0], kDeep4Hops),
                               route("deep5", rva::kDeepRoutes[1], kDeep5Hops),
                               route("deep6", rva::kDeepRoutes[2], kDeep6Hops)};
  routes.push_back(decoy("decoy3", rva::kDecoyRoutes[0], kDecoy3Links));
  routes.push_back(decoy("decoy5", rva::kDecoyRoutes[1], kDecoy5Links));
  return routes;
}

std::vector<Chain> planned_chains(std::size_t player_slot, std::uint64_t seed) {
  using namespace layout;
  const std::uint64_t life = kEntityLife;
  std::vector<Chain> planned = {
      {"L1", rva::kPlayer, {life}},
      {"root", rva::kIngame, {kIngamePlayer, life}},
      {"L2", rva::kIngame, {kIngamePlayerAgain, life}},
      {"L3", rva::kManager, {kManagerWorld, kWorldPlayer, life}},
      {"list", rva::kIngame, {kIngameEntityMap, kMapEntries, 8 * player_slot, life}},
      {"deep", rva::kDeep, {kDeepHops[0], kDeepHops[1], kDeepHops[2], kDeepHops[3], life}},
      {"slot", rva::kEntityArray, {8 * player_slot, life}},
  };
  for (Chain& c : deep_routes(seed)) planned.push_back(std::move(c));
  return planned;
}

void name_chains(std::vector<Chain>& found, const std::vector<Chain>& planned) {
  for (Chain& c : found) {
    c.name = "extra";
    for (const Chain& p : planned)
      if (p.static_rva == c.static_rva && p.offsets == c.offsets) c.name = p.name;
  }
}

std::vector<std::string> chain_tags(const Chain& c) {
  std::vector<std::string> tags;
  const auto& o = c.offsets;
  constexpr const char* kByLength[] = {"L0", "L1", "L2", "L3"};
  if (o.size() <= 3 && all_at_most(o.begin(), o.end(), kBridgeLink)) tags.push_back(kByLength[o.size()]);
  if (o.size() >= 4 && o.size() <= 5 && all_at_most(o.begin(), o.end(), kDeepLink)) tags.push_back("deep");
  if (all_at_most(o.begin(), o.end(), kShortLink)) tags.push_back("root");
  bool at_root = std::find(rva::kRoots.begin(), rva::kRoots.end(), c.static_rva) != rva::kRoots.end();
  if (at_root && o.front() < kBridgeLink && all_at_most(o.begin() + 1, o.end(), kShortLink)) tags.push_back("bridge");
  return tags;
}
