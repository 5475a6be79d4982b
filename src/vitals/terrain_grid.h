#pragma once
// The walkability grid (`TerrainData`): a header holding a width/height pair and a
// pointer to width x height bytes, one per cell, zero where the cell is blocked.

#include <cstdint>
#include <vector>

#include "core/memory_reader.h"

struct TerrainData {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // bytes per row of the game's grid; equal to width here
    float scale = 10.875f;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    std::vector<uint8_t> cells;  // row-major, 1 = walkable, 0 = blocked
};

// The first grid confirmed through a pointer in the first 64 KiB of the window (8-byte
// steps); `out` is written only on success.
bool FindTerrainNear(IMemoryReader& reader, uint64_t start, uint64_t length, TerrainData& out);
// Whether the 256 bytes at `header` hold a size pair (60..3500 each) and a pointer to a
// grid that is 8 % to 92 % walkable; `out` is written only on success.
bool TryTerrainAt(IMemoryReader& reader, uint64_t header, TerrainData& out);
// Share of walkable cells, 0 to 100; 0 for an empty grid.
float WalkablePercent(const TerrainData& terrain);

// The sides a grid may have, in cells.
inline constexpr uint32_t kMinGridSide = 60;
inline constexpr uint32_t kMaxGridSide = 3500;
