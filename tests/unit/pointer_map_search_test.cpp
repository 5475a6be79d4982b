#include "scan/pointer_map_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>

#include "pointer_map_test_support.h"
#include "scan/pointer_map_index.h"

namespace {

struct Found {
    std::string module;
    uint64_t rva = 0;
    std::vector<uint64_t> offsets;
    friend bool operator==(const Found&, const Found&) = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
    out << f.module << "+" << std::hex << f.rva;
    for (uint64_t o : f.offsets) out << " +" << o;
    return out << std::dec;
}

// Shortest first, then by static cell, then by offsets as signed numbers: the search's order.
bool InSearchOrder(const Found& a, const Found& b) {
    const auto key = [](const Found& f) {
        std::vector<int64_t> signedOffsets(f.offsets.begin(), f.offsets.end());
        return std::make_tuple(f.offsets.size(), f.rva, signedOffsets);
    };
    return key(a) < key(b);
}

// Where a chain ends in a map, walked cell by cell; false when a cell holds no pointer there.
bool Walk(const PointerMap& map, uint64_t rva, const std::vector<uint64_t>& offsets, uint64_t& end) {
    uint64_t address = map.info.modules[0].base + rva;
    for (uint64_t offset : offsets) {
        const auto at = std::lower_bound(map.cells.begin(), map.cells.end(), address);
        if (at == map.cells.end() || *at != address) return false;
        address = map.values[at - map.cells.begin()] + offset;
    }
    end = address;
    return true;
}

// Every chain of the first map with at most `depth` links, by trying every cell at every
// link, kept when it walks to the target in every other map.
std::vector<Found> BruteForce(const std::vector<PointerMap>& maps, const LinkRule& rule, size_t depth) {
    const PointerMap& first = maps[0];
    const MapModule& module = first.info.modules[0];
    std::vector<Found> found;
    std::vector<uint64_t> offsets;
    std::function<void(size_t, uint64_t)> from = [&](size_t cell, uint64_t rva) {
        const uint64_t value = first.values[cell];
        if (rule.Leads(value, first.info.target)) {
            offsets.push_back(first.info.target - value);
            bool everywhere = true;
            for (const PointerMap& map : maps) {
                uint64_t end = 0;
                everywhere = everywhere && Walk(map, rva, offsets, end) && end == map.info.target;
            }
            if (everywhere) found.push_back({module.name, rva, offsets});
            offsets.pop_back();
        }
        if (offsets.size() + 1 >= depth) return;
        for (size_t next = 0; next < first.cells.size(); ++next) {
            if (!rule.Leads(value, first.cells[next])) continue;
            offsets.push_back(first.cells[next] - value);
            from(next, rva);
            offsets.pop_back();
        }
    };
    for (size_t cell = 0; cell < first.cells.size(); ++cell)
        if (first.cells[cell] >= module.base && first.cells[cell] < module.base + module.size)
            from(cell, first.cells[cell] - module.base);
    std::sort(found.begin(), found.end(), InSearchOrder);
    return found;
}

// The first map of a search, read from its file's bytes (`perBlock` pointers a block).
struct LoadedFirst {
    std::vector<uint8_t> file;
    FirstMap map;
    LoadedFirst(const PointerMap& pointers, const LinkRule& rule, size_t depth, size_t perBlock = 64)
        : file(TestMapBytes(pointers, perBlock)) {
        std::string error;
        EXPECT_TRUE(map.Load(*MapBytes::InMemory(file.data(), file.size()), rule, depth, error)) << error;
    }
};

struct LoadedFurther {
    std::vector<uint8_t> file;
    FurtherMap map;
    LoadedFurther(const PointerMap& pointers, const LinkRule& rule, size_t perBlock = 64)
        : file(TestMapBytes(pointers, perBlock)) {
        std::string error;
        EXPECT_TRUE(map.Load(MapBytes::InMemory(file.data(), file.size()), rule, error)) << error;
    }
};

// The search over the maps: every chain of every length, handed on in order; `keep` at most
// of each length.
std::vector<Found> Search(const std::vector<PointerMap>& maps, const LinkRule& rule, size_t depth,
                          uint64_t keep = UINT64_MAX) {
    const LoadedFirst first(maps[0], rule, depth);
    std::vector<std::unique_ptr<LoadedFurther>> loaded;
    std::vector<const FurtherMap*> further;
    for (size_t m = 1; m < maps.size(); ++m) {
        loaded.push_back(std::make_unique<LoadedFurther>(maps[m], rule, 16 + 8 * m));
        further.push_back(&loaded.back()->map);
    }
    const MapChainSearch search(first.map, further, rule);
    std::vector<Found> found;
    for (size_t links = 1; links <= depth; ++links) {
        const size_t before = found.size();
        const ChainCount count = search.Find(links, keep, [&](const MapChain& chain) {
            found.push_back({first.map.Info().modules[chain.module].name, chain.rva, chain.offsets});
        });
        EXPECT_EQ(count.unverified, 0u);
        EXPECT_EQ(found.size() - before, std::min<uint64_t>(count.chains, keep));
    }
    return found;
}

// A session of `count` pointers at random, most of them pointing just below or above another
// cell, so that chains run through them (and around in circles), some at the target.
PointerMap RandomSession(std::mt19937_64& random, size_t count, uint64_t target) {
    const PointerMapInfo info = TestSession(target);
    std::vector<uint64_t> cells;
    for (size_t i = 0; i < count; ++i) {
        const MapRegion& region = info.regions[random() % info.regions.size()];
        cells.push_back(region.base + random() % (region.size / 8) * 8);
    }
    std::vector<std::pair<uint64_t, uint64_t>> pointers;
    for (const uint64_t cell : cells) {
        const uint64_t near = random() % 4 == 0 ? target : cells[random() % cells.size()];
        const int64_t shift = static_cast<int64_t>(random() % 0x90) - 0x20;
        uint64_t value = near - static_cast<uint64_t>(shift);
        const bool inside = std::any_of(info.regions.begin(), info.regions.end(),
                                        [&](const MapRegion& r) { return value >= r.base && value < r.End(); });
        if (!inside) value = near;
        pointers.push_back({cell, value});
    }
    return MapOf(info, pointers);
}

// Another session of the same game: the module moved, the heap the same but for some
// pointers changed, so that some chains hold in both and some in one only.
PointerMap NextSession(std::mt19937_64& random, const PointerMap& first, uint64_t moduleBase) {
    PointerMapInfo info = TestSession(first.info.target, moduleBase);
    const auto moved = [&](uint64_t address) {
        return address >= kTestModule && address < kTestModule + kTestModuleSize ? address - kTestModule + moduleBase
                                                                                 : address;
    };
    std::vector<std::pair<uint64_t, uint64_t>> pointers;
    for (size_t i = 0; i < first.cells.size(); ++i) {
        if (random() % 8 == 0) continue;
        uint64_t value = moved(first.values[i]);
        if (random() % 8 == 0) value = first.cells[random() % first.cells.size()];
        pointers.push_back({moved(first.cells[i]), moved(value)});
    }
    return MapOf(info, pointers);
}

TEST(PointerMapSearch, FindsExactlyWhatTryingEveryCellFinds) {
    const struct {
        const char* name;
        size_t maps, depth;
        LinkRule rule;
    } cases[] = {
        {"one map, 3 links", 1, 3, {0x40, false}},    {"one map, 5 links, negative", 1, 5, {0x30, true}},
        {"two maps, 5 links", 2, 5, {0x60, false}},   {"two maps, 6 links, negative", 2, 6, {0x40, true}},
        {"three maps, 4 links", 3, 4, {0x80, false}},
    };
    size_t total = 0, oneMapOnly = 0;
    for (const auto& c : cases) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::mt19937_64 random(seed);
            std::vector<PointerMap> maps = {RandomSession(random, 120, kTestHeaps[0] + 0x1238)};
            for (size_t m = 1; m < c.maps; ++m)
                maps.push_back(NextSession(random, maps[0], kTestModule + 0x10000000 * m));
            const std::vector<Found> expected = BruteForce(maps, c.rule, c.depth);
            EXPECT_EQ(Search(maps, c.rule, c.depth), expected);
            total += expected.size();
            if (c.maps > 1) oneMapOnly += BruteForce({maps[0]}, c.rule, c.depth).size() - expected.size();
        }
    }
    // The sessions make the comparison mean something: many chains, and many of the first
    // session that the others drop.
    EXPECT_GT(total, 500u);
    EXPECT_GT(oneMapOnly, 100u);
}

TEST(PointerMapSearch, KeepsTheFirstChainsOfALengthAndCountsTheRest) {
    std::mt19937_64 random(3);
    const std::vector<PointerMap> maps = {RandomSession(random, 120, kTestHeaps[0] + 0x1238)};
    const LinkRule rule{0x60, false};
    const std::vector<Found> all = Search(maps, rule, 4);
    const std::vector<Found> kept = Search(maps, rule, 4, 2);
    std::vector<Found> firstTwo;
    for (size_t links = 1; links <= 4; ++links) {
        size_t n = 0;
        for (const Found& f : all)
            if (f.offsets.size() == links && n < 2) firstTwo.push_back(f), ++n;
    }
    EXPECT_EQ(kept, firstTwo);
}

TEST(PointerMapSearch, GoesRoundACycleOnceALink) {
    // [M] = A, [A] = A, target A + 0x20: one chain of each length.
    const uint64_t a = kTestHeaps[0] + 0x100;
    const PointerMap map = MapOf(TestSession(a + 0x20), {{kTestModule + 0x40, a}, {a, a}});
    std::vector<Found> expected;
    for (size_t links = 1; links <= 5; ++links) {
        std::vector<uint64_t> offsets(links - 1, 0);
        offsets.push_back(0x20);
        expected.push_back({"PathOfExile.exe", 0x40, offsets});
    }
    EXPECT_EQ(Search({map}, {0x40, false}, 5), expected);
}

TEST(PointerMapSearch, NegativeOffsetsOnlyWhenAsked) {
    // [M] points 0x18 above the target.
    const uint64_t target = kTestHeaps[1] + 0x500;
    const PointerMap map = MapOf(TestSession(target), {{kTestModule + 0x8, target + 0x18}});
    EXPECT_TRUE(Search({map}, {0x100, false}, 3).empty());
    EXPECT_EQ(Search({map}, {0x100, true}, 3), (std::vector<Found>{{"PathOfExile.exe", 0x8, {~uint64_t{0x17}}}}));
}

TEST(PointerMapSearch, DepthsAreTheFewestLinks) {
    const uint64_t target = kTestHeaps[0] + 0x800;
    const PointerMap map = MapOf(TestSession(target), {{kTestHeaps[0], target - 0x10},
                                                       {kTestHeaps[1], kTestHeaps[0]},
                                                       {kTestHeaps[1] + 8, target},
                                                       {kTestModule, kTestHeaps[1]}});
    const LoadedFirst loaded(map, {0x40, false}, 6);
    const FirstMap& index = loaded.map;
    EXPECT_EQ(index.PerDepth(), (std::vector<uint64_t>{0, 2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(index.Depth(index.FindCell(kTestHeaps[1])), 2);
    EXPECT_EQ(index.Depth(index.FindCell(kTestHeaps[1] + 8)), 1);
    EXPECT_EQ(index.Depth(index.FindCell(kTestModule)), 2);
    EXPECT_EQ(index.FindCell(kTestHeaps[1] + 16), FirstMap::kNone);
    EXPECT_EQ(index.Cell(index.FindCell(kTestHeaps[1] + 8)), kTestHeaps[1] + 8);
    EXPECT_EQ(index.Value(index.FindCell(kTestHeaps[1] + 8)), target);
}

}  // namespace

namespace {

// Depths as the definition gives them, level by level over every cell: checks the index's
// on a map large enough that its levels are marked on several cores.
std::vector<uint8_t> PlainDepths(const PointerMap& map, const LinkRule& rule, size_t maxDepth) {
    std::vector<uint8_t> depth(map.cells.size(), kUnreached);
    std::vector<uint64_t> level = {map.info.target};
    for (size_t d = 1; d <= maxDepth && !level.empty(); ++d) {
        std::vector<uint64_t> next;
        for (size_t i = 0; i < map.cells.size(); ++i) {
            if (depth[i] != kUnreached) continue;
            const uint64_t v = map.values[i];
            // The first cell of the level at or above v - maxOffset, and whether it is led to.
            auto at =
                std::lower_bound(level.begin(), level.end(),
                                 rule.negative && v > rule.maxOffset ? v - rule.maxOffset : (rule.negative ? 0 : v));
            for (; at != level.end() && !rule.Leads(v, *at) && *at < v; ++at) {}
            if (at != level.end() && rule.Leads(v, *at)) {
                depth[i] = static_cast<uint8_t>(d);
                next.push_back(map.cells[i]);
            }
        }
        level = next;
    }
    return depth;
}

// A map of one pointer in eight over `regions` at random, its target in the first.
PointerMap DenseMap(std::mt19937_64& random, const std::vector<MapRegion>& regions) {
    PointerMapInfo info = TestSession(regions[0].base + regions[0].size / 2 + 0x458);
    info.regions = regions;
    uint64_t total = 0;
    for (const MapRegion& region : regions) total += region.size;
    const auto anywhere = [&] {
        uint64_t at = random() % total;
        for (const MapRegion& region : regions) {
            if (at < region.size) return region.base + at;
            at -= region.size;
        }
        return regions[0].base;
    };
    std::vector<std::pair<uint64_t, uint64_t>> pointers;
    for (const MapRegion& region : regions)
        for (uint64_t cell = region.base; cell < region.End(); cell += 8)
            if (random() % 8 == 0) pointers.push_back({cell, anywhere()});
    return MapOf(info, pointers);
}

TEST(PointerMapSearch, DepthsOfALargeMapAreThoseOfAPlainSearch) {
    // Windows inside one page, across pages and across regions side by side or a page apart,
    // with values of every alignment.
    const std::vector<MapRegion> one = {{0x10000000, 0x800000}};
    const std::vector<MapRegion> several = {
        {0x10000000, 0x200000}, {0x10200000, 0x1000}, {0x10202000, 0x180000}, {0x10400000, 0x100000}};
    const struct {
        const char* name;
        const std::vector<MapRegion>& regions;
        LinkRule rule;
    } cases[] = {
        {"one region, 0x1000", one, {0x1000, false}},          {"one region, 0x200 negative", one, {0x200, true}},
        {"regions, 0x1000", several, {0x1000, false}},         {"regions, 0x80 negative", several, {0x80, true}},
        {"regions, 0x2800 negative", several, {0x2800, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(11);
        const PointerMap map = DenseMap(random, c.regions);
        const LoadedFirst loaded(map, c.rule, 6, 4096);
        const std::vector<uint8_t> expected = PlainDepths(map, c.rule, 6);
        std::vector<uint64_t> perDepth(7, 0);
        size_t differ = 0;
        for (size_t i = 0; i < map.cells.size(); ++i) {
            if (expected[i] != kUnreached) ++perDepth[expected[i]];
            differ += loaded.map.Depth(i) != expected[i];
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(loaded.map.PerDepth(), perDepth);
        EXPECT_GT(perDepth[3], 100u);
    }
}

TEST(PointerMapSearch, AFurtherMapFindsEveryCellAndRulesOutWhatCannotReachItsTarget) {
    std::mt19937_64 random(5);
    const std::vector<MapRegion> regions = {{0x10000000, 0x40000}, {0x10041000, 0x20000}};
    const PointerMap map = DenseMap(random, regions);
    for (const LinkRule rule : {LinkRule{0x400, false}, LinkRule{0x300, true}}) {
        // Blocks of 1000: stretches of 256 and a shorter last one in each.
        const LoadedFurther loaded(map, rule, 1000);
        const std::vector<uint8_t> depths = PlainDepths(map, rule, 2);
        size_t near = 0, wrong = 0;
        for (size_t i = 0; i < map.cells.size(); ++i) {
            uint64_t value = 0;
            wrong += !loaded.map.Find(map.cells[i], value) || value != map.values[i];
            // Between this cell and the next: no pointer there.
            wrong += loaded.map.Find(map.cells[i] + 4, value);
            wrong += loaded.map.MayReach(map.values[i], 1) != (depths[i] == 1);
            wrong += loaded.map.MayReach(map.values[i], 2) != (depths[i] <= 2);
            wrong += !loaded.map.MayReach(map.values[i], 3);
            near += depths[i] == 1;
        }
        uint64_t value = 0;
        EXPECT_FALSE(loaded.map.Find(regions[0].base - 8, value));
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(loaded.map.NearTarget(), near);
        EXPECT_GT(near, 10u);
        std::string why;
        EXPECT_FALSE(loaded.map.Failed(why)) << why;
    }
}

}  // namespace
