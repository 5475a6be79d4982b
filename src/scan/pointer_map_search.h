#pragma once
// The chains that hold in several sessions, from their pointer maps. The first map has its
// depths (FirstMap), so only links that can still end at its target in time are followed:
// chains are built forwards from its static cells (cells inside any of its modules) that reach
// its target, and each link taken is taken in every further map at once (the same module, RVA
// and offsets there), dropped at the first map where the cell holds no pointer or, one or two
// links before the end, leads nowhere near that map's own target. Decoys of one session never
// multiply.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/pointer_map_index.h"

// A chain of the first map, relative to one of its modules.
struct MapChain {
    size_t module = 0;  // in the first map's modules
    uint64_t rva = 0;
    std::vector<uint64_t> offsets;  // as the chain list reads them: a negative one modulo 2^64
};

// What one length of chains came to.
struct ChainCount {
    uint64_t chains = 0;  // valid in every map
    // Per further map (index 0 unused): the links it was asked to follow, and those it kept.
    std::vector<uint64_t> tried, kept;
    // Chains found that did not walk to the target in every map when checked (none ever
    // should); neither counted in `chains` nor handed on.
    uint64_t unverified = 0;
};

class MapChainSearch {
public:
    // The first map and the further ones, all read with `rule`.
    MapChainSearch(const FirstMap& first, const std::vector<const FurtherMap*>& further, const LinkRule& rule);

    // The static cells of the first map that reach its target at any depth.
    size_t StartCount() const { return starts.size(); }

    // Every chain of exactly `links` links valid in every map, on every core: the first `keep`
    // in order (by static cell, then by offsets, smallest first) handed to onChain after a
    // walk in every map has confirmed it, the rest only counted.
    ChainCount Find(size_t links, uint64_t keep, const std::function<void(const MapChain&)>& onChain) const;

private:
    struct Start {
        size_t cell = 0;  // in the first map
        uint64_t address = 0;
        size_t module = 0;
    };
    struct TaskResult;
    class Walker;

    void RunTask(size_t task, size_t links, uint64_t room, TaskResult& out) const;

    const FirstMap& first;
    std::vector<const FurtherMap*> further;  // index 0 unused: map m is further[m]
    LinkRule rule;
    std::vector<Start> starts;  // ascending by cell
    // Per further map, the base of each of the first map's modules there (of the same name), or 0.
    std::vector<std::vector<uint64_t>> bases;
};

// Follows a chain in a map from the module of that name: the address it ends at, or false
// when the module is not in the map or a cell on the way holds no pointer there.
bool WalkMapChain(const FirstMap& map, const std::string& module, uint64_t rva, const std::vector<uint64_t>& offsets,
                  uint64_t& end);
bool WalkMapChain(const FurtherMap& map, const std::string& module, uint64_t rva, const std::vector<uint64_t>& offsets,
                  uint64_t& end);
