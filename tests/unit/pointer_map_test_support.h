#pragma once
// Pointer maps made by hand for the tests of the map file, the search and ptrfind: written
// as ptrmap writes them (blocks of consecutive cells), or made at random around a few
// planted chains.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "support/pointer_map.h"
#include "support/pointer_map_blocks.h"
#include "support/pointer_map_file.h"

// Writes `map` to `path`, `perBlock` pointers a block; false when the writer failed.
inline bool WriteTestMap(const std::filesystem::path& path, const PointerMap& map, size_t perBlock = 64) {
    PointerMapWriter writer(path);
    if (!writer.Start(map.info)) return false;
    std::vector<uint8_t> block;
    for (size_t at = 0; at < map.cells.size(); at += perBlock) {
        const size_t n = std::min(perBlock, map.cells.size() - at);
        block.clear();
        EncodeMapBlock(map.cells.data() + at, map.values.data() + at, n, block);
        if (!writer.AddBlock(block.data(), block.size())) return false;
    }
    return writer.Commit();
}

// The bytes of the file WriteTestMap writes for `map`, made in memory.
inline std::vector<uint8_t> TestMapBytes(const PointerMap& map, size_t perBlock = 64) {
    const std::vector<uint8_t> description = DescribeMap(map.info);
    std::vector<uint8_t> body, block;
    uint64_t blocks = 0, bodyChecksum = 0;
    for (size_t at = 0; at < map.cells.size(); at += perBlock, ++blocks) {
        block.clear();
        EncodeMapBlock(map.cells.data() + at, map.values.data() + at, std::min(perBlock, map.cells.size() - at), block);
        bodyChecksum = MapChecksum(block.data(), kMapBlockHeaderSize, bodyChecksum);
        body.insert(body.end(), block.begin(), block.end());
    }
    std::vector<uint8_t> bytes(kMapHeaderSize);
    const auto put = [&](size_t at, uint64_t value, size_t size) { std::memcpy(bytes.data() + at, &value, size); };
    std::memcpy(bytes.data(), "OSTRKMAP", 8);
    put(8, kPointerMapVersion, 4);
    put(12, description.size(), 4);
    put(16, map.cells.size(), 8);
    put(24, blocks, 8);
    put(32, body.size(), 8);
    put(40, bodyChecksum, 8);
    put(48, MapChecksum(description.data(), description.size(), MapChecksum(bytes.data(), 48)), 8);
    bytes.insert(bytes.end(), description.begin(), description.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A map of the pointers given as {cell, value}, in any order (the last value of a cell wins).
inline PointerMap MapOf(PointerMapInfo info, const std::vector<std::pair<uint64_t, uint64_t>>& pointers) {
    PointerMap map;
    map.info = std::move(info);
    std::vector<std::pair<uint64_t, uint64_t>> sorted;
    for (auto it = pointers.rbegin(); it != pointers.rend(); ++it) sorted.push_back(*it);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    sorted.erase(
        std::unique(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        sorted.end());
    for (const auto& [cell, value] : sorted) {
        map.cells.push_back(cell);
        map.values.push_back(value);
    }
    return map;
}

// The layout of the random sessions: a module of one region and two heap regions.
inline constexpr uint64_t kTestModule = 0x140000000;
inline constexpr uint64_t kTestModuleSize = 0x2000;
inline constexpr uint64_t kTestHeaps[] = {0x10000000, 0x20000000};
inline constexpr uint64_t kTestHeapSize = 0x3000;

inline PointerMapInfo TestSession(uint64_t target, uint64_t moduleBase = kTestModule) {
    PointerMapInfo info;
    info.buildId = "6B1EF03E";
    info.target = target;
    info.targetValue = 1426;
    info.modules = {{"PathOfExile.exe", moduleBase, kTestModuleSize}};
    std::vector<MapRegion> regions = {{moduleBase, kTestModuleSize}};
    for (uint64_t heap : kTestHeaps) regions.push_back({heap, kTestHeapSize});
    std::sort(regions.begin(), regions.end(), [](const MapRegion& a, const MapRegion& b) { return a.base < b.base; });
    info.regions = regions;
    return info;
}
