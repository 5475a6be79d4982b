#pragma once
// Where things sit inside the simulated game objects and the image. The
// rest of the target reads these by name.

#include <array>
#include <cstddef>
#include <cstdint>

namespace layout {

// In-game state object.
inline constexpr std::size_t kIngamePlayer = 0x10;
inline constexpr std::size_t kIngameEntityMap = 0x3E8;
inline constexpr std::size_t kIngamePlayerAgain = 0xBE0;
inline constexpr std::size_t kIngameSize = 0xC00;

// Entity map: {u32 capacity, u32 count, u64 first entry}.
inline constexpr std::size_t kMapCapacity = 0x0, kMapCount = 0x4, kMapEntries = 0x8, kMapSize = 0x40;

// Entity objects, the player's included. Each starts with its class's vtable; the name
// follows the id.
inline constexpr std::size_t kEntityNameMax = 19;
inline constexpr std::size_t kEntityId = 0x14;
inline constexpr std::size_t kEntityName = 0x18;
inline constexpr std::size_t kEntityPos = 0x1C0;
inline constexpr std::size_t kEntityLife = 0x3D8;
inline constexpr std::size_t kEntitySize = 0x900;
// The life component is an object of its own inside the entity: its vtable, the words 2 and
// 4, then the stat block at L.
inline constexpr std::size_t kEntityLifeHolder = kEntityLife - 0x10;

// Life component words relative to its start L, which is also the stat
// block {life, max, max}. The words 2 and 4 sit at L-8 and L-4.
inline constexpr std::size_t kLifeCur = 0, kLifeMax = 4, kLifeMaxAgain = 8;
inline constexpr std::size_t kEsCur = 12, kEsMax = 16, kWardCur = 32, kWardMax = 36;
inline constexpr std::size_t kManaCur = 1056, kManaMax = 1060, kSpiritCur = 1100, kSpiritMax = 1104;
inline constexpr std::size_t kLifeComponentSize = 1108;
// Pointers to the pool objects, inside the probe window [L-128, L+384).
inline constexpr std::size_t kManaPointer = 0x58, kSpiritPointer = 0x60;

// Pool objects: the pair sits within their first 96 bytes.
inline constexpr std::size_t kManaPair = 0x20, kSpiritPair = 0x30, kPoolObjectSize = 0x60;
inline constexpr std::size_t kRagePair = 0x18, kRageObjectSize = 0x40;

// HUD: copies of the current life, each followed by the life ratio as float.
inline constexpr std::size_t kHudLife = 0x40, kHudStride = 0x20, kHudSize = 0x200;

// Three-link route: manager -> world -> player.
inline constexpr std::size_t kManagerWorld = 0x2B40, kManagerSize = 0x2C00;
inline constexpr std::size_t kWorldPlayer = 0x1C8, kWorldSize = 0x200;

// Five-link route: four hops of at most 0x2000, then the player.
inline constexpr std::array<std::size_t, 4> kDeepHops = {0x1F8, 0x9A0, 0x40, 0x1530};
inline constexpr std::size_t kDeepSize = 0x1600;

// --deep: routes whose every link is at most 0x1000, through objects of kHopSize (the last
// object points at the player, and the chain ends at its life, +0x3D8). The decoy routes
// have the same shape, with offsets that follow the seed: each holds in its own session only.
inline constexpr std::size_t kHopSize = 0x1000;
inline constexpr std::array<std::size_t, 3> kDeep4Hops = {0x28, 0x640, 0x18};
inline constexpr std::array<std::size_t, 4> kDeep5Hops = {0x100, 0x8, 0xFF8, 0x0};
inline constexpr std::array<std::size_t, 5> kDeep6Hops = {0x7F0, 0x10, 0x2A0, 0x88, 0xC08};
inline constexpr std::size_t kDecoy3Links = 3, kDecoy5Links = 5;

// Terrain: the area object points at the header, the header at the grid.
inline constexpr std::size_t kAreaTerrain = 0x8A0, kAreaProbe = 0x1000, kAreaSize = 0x1000;
inline constexpr std::size_t kTerrainWidth = 0x18, kTerrainHeight = 0x1C, kTerrainGrid = 0x28;
inline constexpr std::size_t kTerrainHeaderSize = 0x100;

inline constexpr std::size_t kFogSize = 0x180, kSettingsSize = 0x400;

// Items, in pages of their own: vtable, item level, quality, name, then per kind a pair
// (weapon: attack rate and critical chance as floats; armour: armour and evasion; flask:
// charges and maximum charges).
inline constexpr std::size_t kItemLevel = 0x8, kItemQuality = 0xC, kItemName = 0x10, kItemNameMax = 23;
inline constexpr std::size_t kItemPair = 0x28, kItemSize = 0x40;
// --census-objects: Loot::Drop objects side by side (vtable, index, stack size).
inline constexpr std::size_t kDropIndex = 0x8, kDropStack = 0xC, kDropSize = 0x20;

// A pointer to an object start reaches every cell up to 0x10000 past it, so
// objects on a route to the life component keep at least that much filler
// between them: then the only routes are the ones planted on purpose.
inline constexpr std::size_t kMoat = 0x10000;

}  // namespace layout

namespace rva {

// How far the patched build moved every static cell (0 in the first build; CMake sets it
// per build, and places the in-game state global to match).
inline constexpr std::uint64_t kPatchShift = PRACTICE_RVA_SHIFT;

// Fixed cells a reader treats as roots; the in-game state cell is one of them.
inline constexpr std::array<std::uint64_t, 8> kRoots = {
    0x45CCA20 + kPatchShift, 0x45CCA28 + kPatchShift, 0x45CCA30 + kPatchShift, 0x45CFEF8 + kPatchShift,
    0x45D3280 + kPatchShift, 0x45D3288 + kPatchShift, 0x45D3290 + kPatchShift, 0x4715740 + kPatchShift};
inline constexpr std::uint64_t kIngame = 0x45CCA28 + kPatchShift;
inline constexpr std::uint64_t kSettings = 0x45CCA20 + kPatchShift;
inline constexpr std::uint64_t kHud = 0x45CCA30 + kPatchShift;
inline constexpr std::uint64_t kPlayer = 0x3F1E7A8 + kPatchShift;   // one link to life
inline constexpr std::uint64_t kManager = 0x44E0C18 + kPatchShift;  // three links
inline constexpr std::uint64_t kDeep = 0x47A2150 + kPatchShift;     // five links
inline constexpr std::uint64_t kFog = 0x4681E30 + kPatchShift;
inline constexpr std::uint64_t kFogDensity = 0x4681E38 + kPatchShift;
// The cells of the --deep routes and of its decoys.
inline constexpr std::array<std::uint64_t, 3> kDeepRoutes = {0x47A2160 + kPatchShift, 0x47A2168 + kPatchShift,
                                                             0x47A2170 + kPatchShift};
inline constexpr std::array<std::uint64_t, 2> kDecoyRoutes = {0x47A2180 + kPatchShift, 0x47A2188 + kPatchShift};
// A cell pointing at the entity array, for --slot-route.
inline constexpr std::uint64_t kEntityArray = 0x3F1E7B0 + kPatchShift;
// The --extra-chains cells sit side by side from the static area's first page on (well
// below every other cell).
inline constexpr std::uint64_t kExtraChainStride = 8;

inline constexpr std::array<std::uint64_t, 9> kOwnCells = {kIngame, kSettings,  kHud,       kPlayer,     kManager,
                                                           kDeep,   kFog,       kFogDensity, kEntityArray};

// The image must reach past the last root cell.
inline constexpr std::uint64_t kImageMinimum = 0x4715748 + kPatchShift;

}  // namespace rva
