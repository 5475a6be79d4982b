/*
 * Checks whether an address could be the game's in-game state and reads the player and the entity
 * map through it, treating any pointer outside user space as a failed read. IsValidInGameState
 * accepts a candidate as soon as one of four paths holds: an entity map at the set offset, one at
 * 0x18, a plausible life pair in the player object, or a local record whose maximum life word lies
 * between 1 and 100000. ResolvePlayer tries the player object first and falls back to the local
 * record. ResolveEntityMap stores any offset found by its fallbacks, and later calls of every
 * method then use it.
 */
#include "vitals/game_state_resolver.h"

#include <cmath>
#include <cstring>

#include "core/user_pointer.h"

namespace {

constexpr uint64_t kLocalPlayerSlot = 0x10;
constexpr uint64_t kAlternateMapOffset = 0x18;
constexpr uint32_t kMinMapCapacity = 8;
constexpr uint32_t kMaxMapCapacity = 8192;
constexpr uint32_t kMaxLife = 100000;
constexpr uint64_t kMapScanFrom = 16;
constexpr uint64_t kMapScanTo = 2048;
constexpr size_t kLocalRecordSize = 68;

// A config field of 0 takes the built-in default, so an offset of 0 can never be configured.
uint64_t OrDefault(uint64_t value, uint64_t fallback) { return value != 0 ? value : fallback; }

// A pair passes when its maximum is 1 to 100000 and the current word does not exceed it: 0/0
// fails, 1/1 and 40/50 pass, and 60/50 fails.
bool PlausibleLife(uint32_t cur, uint32_t max) { return max >= 1 && max <= kMaxLife && cur <= max; }

// Position offsets that hold no coordinates in the live player object.
bool IsUnusedPositionOffset(uint64_t offset) { return offset == 0x290 || offset == 0x540 || offset == 0x120; }

}  // namespace

GameStateResolver::GameStateResolver(IMemoryReader& memory, const ResolverConfig& config)
    : reader(memory),
      mapOffset(OrDefault(config.entityMapOffset, kDefaultEntityMapOffset)),
      playerOffset(OrDefault(config.playerOffset, 0xBE0)),
      statOffset(OrDefault(config.statOffset, 0x3D8)),
      posOffset(OrDefault(config.posOffset, 0x290)) {}

// A successful read is not enough: a value that IsValidUserPointer rejects fails too, so callers
// never follow it.
bool GameStateResolver::ReadPointer(uint64_t address, uint64_t& pointer) {
    return reader.ReadValue(address, pointer) && IsValidUserPointer(pointer);
}

// The map's first word is its capacity and the word at +4 its count; a capacity of 8 to 8192 with
// no more entries than that is what tells a map apart from arbitrary memory.
bool GameStateResolver::EntityMapAt(uint64_t map, uint32_t& capacity, uint32_t& count) {
    return reader.ReadValue(map, capacity) && reader.ReadValue(map + 4, count) && capacity >= kMinMapCapacity &&
           capacity <= kMaxMapCapacity && count <= capacity;
}

// The outputs are written only on success, so a failed probe leaves the caller's values as they
// were.
bool GameStateResolver::MapThrough(uint64_t address, uint64_t& map, uint32_t& capacity, uint32_t& count) {
    uint64_t pointer = 0;
    uint32_t cap = 0, n = 0;
    if (!ReadPointer(address, pointer) || !EntityMapAt(pointer, cap, n)) return false;
    map = pointer;
    capacity = cap;
    count = n;
    return true;
}

bool GameStateResolver::IsValidInGameState(uint64_t p) {
    if (!IsValidUserPointer(p)) return false;
    uint64_t map = 0;
    uint32_t capacity = 0, count = 0;
    if (MapThrough(p + mapOffset, map, capacity, count)) return true;
    // The 0x18 fallback is skipped when it is already the set offset, which the line above has
    // tried.
    if (mapOffset != kAlternateMapOffset && MapThrough(p + kAlternateMapOffset, map, capacity, count)) return true;
    uint64_t player = 0;
    uint32_t life[2];
    if (ReadPointer(p + playerOffset, player) && reader.Read(player + statOffset, life, sizeof life) &&
        PlausibleLife(life[0], life[1]))
        return true;
    uint64_t local = 0;
    uint32_t maxHp = 0;
    // 0x14 is the maximum life word of the local record: its ten words start at +16 and maximum
    // life is the second of them, so 16 + 4 = 20.
    return ReadPointer(p + kLocalPlayerSlot, local) && reader.ReadValue(local + 0x14, maxHp) && maxHp >= 1 &&
           maxHp <= kMaxLife;
}

bool GameStateResolver::ResolvePlayer(uint64_t p, PlayerVitals& out) {
    if (!IsValidUserPointer(p)) return false;
    uint64_t player = 0;
    uint32_t life[2];
    if (ReadPointer(p + playerOffset, player) && reader.Read(player + statOffset, life, sizeof life) &&
        (life[1] == 1 || PlausibleLife(life[0], life[1]))) {
        const uint64_t lifeAddress = player + statOffset;
        out.lifeAddress = lifeAddress;
        out.hp = life[0];
        out.maxHp = life[1];
        const auto pair = [&](uint64_t offset, uint32_t& cur, uint32_t& max) {
            uint32_t words[2];
            if (!reader.Read(lifeAddress + offset, words, sizeof words)) return;
            cur = words[0];
            max = words[1];
        };
        // Each pool's pair lies at a fixed distance from the life pair, and a failed read leaves
        // that pool as `out` held it.
        pair(12, out.es, out.maxEs);
        pair(32, out.ward, out.maxWard);
        pair(1056, out.mana, out.maxMana);
        pair(1100, out.spirit, out.maxSpirit);
        float xyz[3];
        // The position is taken only when all three floats are finite; otherwise the position and
        // its address are zeroed, not left stale.
        if (!IsUnusedPositionOffset(posOffset) && reader.Read(player + posOffset, xyz, sizeof xyz) &&
            std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2])) {
            out.positionAddress = player + posOffset;
            out.x = xyz[0];
            out.y = xyz[1];
            out.z = xyz[2];
        } else {
            out.positionAddress = 0;
            out.x = out.y = out.z = 0;
        }
        return true;
    }
    uint64_t local = 0;
    uint8_t record[kLocalRecordSize];
    // Fallback: the whole record is read at once; the position is its first three floats and the
    // pools are the ten words from +16, in the order life, mana, ES, spirit, ward.
    if (!ReadPointer(p + kLocalPlayerSlot, local) || !reader.Read(local, record, sizeof record)) return false;
    float xyz[3];
    std::memcpy(xyz, record, sizeof xyz);
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) return false;
    uint32_t words[10];
    std::memcpy(words, record + 16, sizeof words);
    out.lifeAddress = local + 16;
    out.positionAddress = local;
    out.hp = words[0];
    out.maxHp = words[1];
    out.mana = words[2];
    out.maxMana = words[3];
    out.es = words[4];
    out.maxEs = words[5];
    out.spirit = words[6];
    out.maxSpirit = words[7];
    out.ward = words[8];
    out.maxWard = words[9];
    out.x = xyz[0];
    out.y = xyz[1];
    out.z = xyz[2];
    return true;
}

bool GameStateResolver::ResolveEntityMap(uint64_t p, uint64_t& map, uint32_t& capacity, uint32_t& count) {
    if (!IsValidUserPointer(p)) return false;
    if (MapThrough(p + mapOffset, map, capacity, count)) return true;
    if (mapOffset != kAlternateMapOffset && MapThrough(p + kAlternateMapOffset, map, capacity, count)) {
        // The alternate offset is stored, so later calls and IsValidInGameState try it first.
        mapOffset = kAlternateMapOffset;
        return true;
    }
    // The scan tries every 8-byte step from 16 to 2048, 255 slots in all, and takes the first one
    // that passes.
    for (uint64_t o = kMapScanFrom; o <= kMapScanTo; o += 8) {
        uint64_t found = 0;
        uint32_t cap = 0, n = 0;
        if (!MapThrough(p + o, found, cap, n)) continue;
        uint64_t first = 0;
        // A non-empty map must also hold 0 or a user pointer at +8, a check that the two direct
        // offsets do not make.
        if (n != 0 && !(reader.ReadValue(found + 8, first) && (first == 0 || IsValidUserPointer(first)))) continue;
        mapOffset = o;
        map = found;
        capacity = cap;
        count = n;
        return true;
    }
    return false;
}
