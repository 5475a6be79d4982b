// The input is a pointer map file, as a user may copy, cut or damage one. The reader either
// refuses it with one line or gives a map a search can trust: cells rising, aligned and
// inside the regions, values inside them. Read without its checksums (which a fuzzer cannot
// forge), the same must hold, and the search must run over what was read.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scan/pointer_map_index.h"
#include "scan/pointer_map_search.h"
#include "support/pointer_map_file.h"

namespace {

// Searched only when its regions are small: a fuzzer's map may claim any memory.
constexpr uint64_t kMostSearchedBytes = 0x1000000;

bool Inside(const PointerMapInfo& info, uint64_t address, uint64_t size) {
    for (const MapRegion& region : info.regions)
        if (address >= region.base && address - region.base < region.size && region.End() - address >= size)
            return true;
    return false;
}

void CheckMap(const PointerMap& map) {
    Check(map.cells.size() == map.values.size(), "cells and values differ in number");
    for (size_t i = 0; i < map.cells.size(); ++i) {
        Check(i == 0 || map.cells[i - 1] < map.cells[i], "cells do not rise");
        Check(map.cells[i] % 8 == 0 && Inside(map.info, map.cells[i], 8), "a cell outside the regions");
        Check(Inside(map.info, map.values[i], 1), "a value outside the regions");
    }
}

// The same bytes as the first map and as a further one: every chain found walks to the target
// in both.
void Search(const PointerMap& map, const uint8_t* data, size_t size, bool checkSums) {
    uint64_t readable = 0;
    for (const MapRegion& region : map.info.regions) readable += region.size;
    if (readable > kMostSearchedBytes) return;
    const LinkRule rule{0x100, true};
    FirstMap first;
    FurtherMap further;
    std::string error;
    Check(first.Load(*MapBytes::InMemory(data, size), rule, 4, error, checkSums) &&
              further.Load(MapBytes::InMemory(data, size), rule, error, checkSums),
          "a map read whole that the search cannot read");
    Check(first.size() == map.cells.size() && further.Pointers() == map.cells.size(), "a map read another way");
    const MapChainSearch search(first, {&further}, rule);
    for (size_t links = 1; links <= 4; ++links) {
        const ChainCount count = search.Find(links, 64, [&](const MapChain& chain) {
            const std::string& module = first.Info().modules[chain.module].name;
            uint64_t end = 0, again = 0;
            Check(WalkMapChain(first, module, chain.rva, chain.offsets, end) && end == first.Info().target &&
                      WalkMapChain(further, module, chain.rva, chain.offsets, again) && again == end,
                  "a chain found does not walk to the target");
        });
        Check(count.unverified == 0, "a chain found failed its check");
    }
    Check(!further.Failed(error), "a further map that could not be read again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const bool checkSums : {true, false}) {
        PointerMap map;
        std::string error;
        if (!ParsePointerMap(data, size, map, error, checkSums)) {
            Check(!error.empty() && error.find('\n') == std::string::npos, "a refusal without its one line");
            continue;
        }
        CheckMap(map);
        Search(map, data, size, checkSums);
    }
    return 0;
}
