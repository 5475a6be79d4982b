#pragma once
// A pointer map: one session of the game as the pointer searches see it. Every 8-byte-aligned
// cell of the readable memory whose value points into readable memory, with the session's
// build, target, modules and regions. `ptrmap` writes one per session (pointer_map_file.h),
// and `ptrfind` looks for the chains that hold in all of them, with the game closed.

#include <cstdint>
#include <string>
#include <vector>

// A module of the session: a cell inside [base, base + size) is static.
struct MapModule {
    std::string name;  // UTF-8, as the module list names it
    uint64_t base = 0;
    uint64_t size = 0;
    friend bool operator==(const MapModule&, const MapModule&) = default;
};

// A readable region of the session, [base, base + size), page-aligned.
struct MapRegion {
    uint64_t base = 0;
    uint64_t size = 0;
    uint64_t End() const { return base + size; }
    friend bool operator==(const MapRegion&, const MapRegion&) = default;
};

// What a map says of its session besides the pointers.
struct PointerMapInfo {
    std::string buildId;  // the game module's TimeDateStamp, 8 upper-case hex digits; "" unknown
    uint64_t target = 0;
    uint32_t targetValue = 0;  // the 32-bit value at the target when the map was taken
    std::vector<MapModule> modules;
    std::vector<MapRegion> regions;  // ascending, apart
    friend bool operator==(const PointerMapInfo&, const PointerMapInfo&) = default;
};

// A whole map in memory: cells ascending, values[i] the value of cells[i].
struct PointerMap {
    PointerMapInfo info;
    std::vector<uint64_t> cells;
    std::vector<uint64_t> values;
};

inline constexpr const char* kPointerMapExtension = ".ptrmap";
