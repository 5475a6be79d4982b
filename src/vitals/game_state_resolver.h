#pragma once
// Judges a candidate for the game's in-game state object and reads the local player and
// the entity map through it.

#include <cstdint>

#include "core/memory_reader.h"

// Offsets into the game's objects; 0 selects the default.
struct ResolverConfig {
    uint64_t entityMapOffset = 0;  // entity-map pointer in the in-game state (0x3E8)
    uint64_t playerOffset = 0;     // player pointer in the in-game state (0xBE0)
    uint64_t statOffset = 0;       // life pair in the player object (0x3D8)
    uint64_t posOffset = 0;        // position in the player object (0x290)
};

struct PlayerVitals {
    uint64_t lifeAddress = 0;
    uint64_t positionAddress = 0;
    uint32_t hp = 0, maxHp = 0;
    uint32_t mana = 0, maxMana = 0;
    uint32_t es = 0, maxEs = 0;
    uint32_t spirit = 0, maxSpirit = 0;
    uint32_t ward = 0, maxWard = 0;
    float x = 0, y = 0, z = 0;
};

inline constexpr uint64_t kDefaultEntityMapOffset = 0x3E8;

class GameStateResolver {
public:
    GameStateResolver(IMemoryReader& reader, const ResolverConfig& config);

    void SetEntityMapOffset(uint64_t offset) { mapOffset = offset; }
    uint64_t EntityMapOffset() const { return mapOffset; }

    bool IsValidInGameState(uint64_t address);
    // Fields whose read fails keep what `out` held.
    bool ResolvePlayer(uint64_t address, PlayerVitals& out);
    // On a find by the fallbacks the offset found becomes the resolver's entity-map offset.
    bool ResolveEntityMap(uint64_t address, uint64_t& map, uint32_t& capacity, uint32_t& count);

private:
    IMemoryReader& reader;
    uint64_t mapOffset;
    uint64_t playerOffset;
    uint64_t statOffset;
    uint64_t posOffset;

    bool ReadPointer(uint64_t address, uint64_t& pointer);
    bool EntityMapAt(uint64_t map, uint32_t& capacity, uint32_t& count);
    bool MapThrough(uint64_t address, uint64_t& map, uint32_t& capacity, uint32_t& count);
};
