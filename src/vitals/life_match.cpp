/*
 * Decides whether an address holds the character's life component: a life pair that fits the
 * expected maximum, then each pool asked for, looked for first at its preferred offset and then in
 * a window around the start. Matches whose pools are missing or share an offset are rejected, and
 * the rest are scored, with a bonus for the 2, 4 words before the start and for pools at their
 * preferred offsets. FindLifeNearPlayer runs the matcher on the player object, then at every
 * 4-byte step around it, then through each pointer the object holds. All reads go through
 * NearbyMemory, so one view is reused across the many probes of a search.
 */
#include "vitals/life_match.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/user_pointer.h"

namespace vitals_fingerprint {

namespace {

constexpr uint32_t kMaxLifeLimit = 25000;
// The window runs from 64 bytes below the life pair to 2048 bytes above it, the last pair starting
// at +2040.
constexpr int32_t kWindowLow = -64;
constexpr int32_t kWindowHigh = 2048;  // the pair at o ends by here

// The offsets the window search never takes for energy shield, ward and mana.
constexpr std::array<int32_t, 8> kSkipEs = {12, 32, 24, 1056, 1100, 0, 4, 8};
using SkipSpirit = std::array<int32_t, 11>;

// address + offset, or 0 when a negative offset reaches below address 0.
uint64_t OffsetAddress(uint64_t address, int32_t offset) {
    // A negative offset that would wrap below 0 yields 0, for example address 0x20 with offset
    // -64; callers treat 0 as unreadable.
    if (offset >= 0) return address + static_cast<uint64_t>(offset);
    const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(offset));
    return address < back ? 0 : address - back;
}

bool ReadPair(NearbyMemory& memory, uint64_t address, uint32_t& cur, uint32_t& max) {
    uint32_t pair[2];
    if (!memory.Read(address, pair, sizeof pair)) return false;
    cur = pair[0];
    max = pair[1];
    return true;
}

// cur <= 2 * max, the product taken in 32 bits as the game's own check would.
bool CurFits(uint32_t cur, uint32_t max) { return cur <= static_cast<uint32_t>(max * 2u); }

bool FixedProbe(NearbyMemory& memory, uint64_t start, int32_t offset, uint32_t wanted, PoolPair& pool) {
    // A maximum of 0 means the pool was not asked for, so there is nothing to probe.
    if (wanted == 0) return false;
    const uint64_t p = OffsetAddress(start, offset);
    uint32_t cur = 0, max = 0;
    if (p == 0 || !ReadPair(memory, p, cur, max)) return false;
    if (max != wanted || !CurFits(cur, max)) return false;
    pool = {offset, cur, max};
    return true;
}

template <typename SkipList>
bool WindowSearch(NearbyMemory& memory, uint64_t start, uint32_t wanted, const SkipList& skip, PoolPair& pool) {
    if (wanted == 0) return false;
    // The loop tries 527 offsets in steps of 4; offsets 0, 4 and 8 hold or touch the life pair
    // itself and are refused for every skip list.
    for (int32_t o = kWindowLow; o + 8 <= kWindowHigh; o += 4) {
        if (o == 0 || o == 4 || o == 8) continue;
        if (std::find(std::begin(skip), std::end(skip), o) != std::end(skip)) continue;
        const uint64_t p = OffsetAddress(start, o);
        uint32_t cur = 0, max = 0;
        if (p == 0 || !ReadPair(memory, p, cur, max)) continue;
        if (max != wanted || !CurFits(cur, max)) continue;
        // A full pair (W, W) one word further on also reads as (word before it, W) here:
        // leave this place to the pair itself.
        uint32_t next = 0;
        if (memory.ReadU32(p + 8, next) && next == wanted) continue;
        pool = {o, cur, max};
        return true;
    }
    return false;
}

bool LifePasses(uint32_t hp, uint32_t maxHp, uint32_t expectedMaxHp) {
    // An expected maximum of 1 demands exactly 1/1; 0 accepts any maximum from 1 to 25000; any
    // other value must equal the maximum read.
    if (expectedMaxHp == 1) return hp == 1 && maxHp == 1;
    if (expectedMaxHp != 0 && maxHp != expectedMaxHp) return false;
    return maxHp >= 1 && maxHp <= kMaxLifeLimit;
}

int32_t Score(const LifeMatch& m, const Expected& expected) {
    // Example: a 2, 4 tag plus energy shield asked for and found at +12 gives 100 + 400 + 80 =
    // 580; mana found at +24 instead of +1056 earns only 40.
    int32_t score = 100;
    if (m.ecs) score += 400;
    if (expected.maxEs != 0 && m.es.offset == kEsOffset) score += 80;
    if (expected.maxWard != 0 && m.ward.offset == kWardOffset) score += 80;
    if (m.mana.offset >= 0 && expected.maxMana != 0) {
        if (m.mana.offset == kManaOffset)
            score += 80;
        else if (m.mana.offset == kManaSecondOffset)
            score += 40;
    }
    if (m.spirit.offset >= 0 && expected.maxSpirit != 0 && m.spirit.offset == kSpiritOffset) score += 80;
    // This bonus depends only on the current spirit value, wherever the spirit pair was found.
    if (expected.curSpirit != 0 && m.spirit.cur == expected.curSpirit) score += 50;
    return score;
}

// A pool asked for must have been found, and the pools found must not share their offset.
bool PoolsAgree(const Expected& expected, bool esOk, bool wardOk, const PoolPair& es, const PoolPair& ward,
                const PoolPair& mana) {
    if (expected.maxEs != 0 && !esOk) return false;
    if (expected.maxWard != 0 && !wardOk) return false;
    if (expected.maxEs != 0 && expected.maxWard != 0 && es.offset == ward.offset) return false;
    // Mana may not share the energy shield's offset, but only when both were asked for.
    return !(mana.offset >= 0 && expected.maxMana != 0 && expected.maxEs != 0 && mana.offset == es.offset);
}

}  // namespace

bool MatchLifeAt(NearbyMemory& memory, uint64_t a, const Expected& expected, LifeMatch& out) {
    // `out` is reset first, so every false return leaves it at the default LifeMatch.
    out = LifeMatch{};
    if (!IsValidUserPointer(a) || !expected.HasAnyPool()) return false;
    uint32_t hp = 0, maxHp = 0;
    if (!ReadPair(memory, a, hp, maxHp) || !LifePasses(hp, maxHp, expected.maxHp)) return false;

    PoolPair es, ward, mana, spirit;
    // A pool not asked for counts as found, with its PoolPair left at the default.
    bool esOk = expected.maxEs == 0, wardOk = expected.maxWard == 0;
    bool manaOk = expected.maxMana == 0, spiritOk = expected.maxSpirit == 0;

    // Fixed offsets come before the window search, so a pool at its preferred place is never
    // displaced by an earlier window hit; mana tries +1056, then +24.
    if (!esOk) esOk = FixedProbe(memory, a, kEsOffset, expected.maxEs, es);
    if (!wardOk) wardOk = FixedProbe(memory, a, kWardOffset, expected.maxWard, ward);
    if (!manaOk)
        manaOk = FixedProbe(memory, a, kManaOffset, expected.maxMana, mana) ||
                 FixedProbe(memory, a, kManaSecondOffset, expected.maxMana, mana);
    if (!spiritOk) spiritOk = FixedProbe(memory, a, kSpiritOffset, expected.maxSpirit, spirit);

    if (!esOk) esOk = WindowSearch(memory, a, expected.maxEs, kSkipEs, es);
    if (!wardOk) wardOk = WindowSearch(memory, a, expected.maxWard, kSkipEs, ward);
    if (!manaOk) manaOk = WindowSearch(memory, a, expected.maxMana, kSkipEs, mana);

    // Spirit also skips the offsets the other three pools took, so no two pools can claim the same
    // pair.
    const SkipSpirit skipSpirit = {12, 32, 24, 1056, 1100, 0, 4, 8, es.offset, ward.offset, mana.offset};
    if (!spiritOk) spiritOk = WindowSearch(memory, a, expected.maxSpirit, skipSpirit, spirit);

    // A spirit pair with the wrong current value gives way to one with the right value.
    if (spiritOk && expected.curSpirit != 0 && spirit.cur != expected.curSpirit) {
        spirit = PoolPair{};
        // The retry skips +1100 and the offsets already taken; a pair that is still wrong leaves
        // spirit empty, while the match itself stands.
        if (WindowSearch(memory, a, expected.maxSpirit, skipSpirit, spirit) && spirit.cur != expected.curSpirit)
            spirit = PoolPair{};
    }

    if (!PoolsAgree(expected, esOk, wardOk, es, ward, mana)) return false;

    LifeMatch m;
    m.address = a;
    m.hp = hp;
    m.maxHp = maxHp;
    m.es = es;
    m.ward = ward;
    m.mana = mana;
    m.spirit = spirit;
    // The two words 8 bytes below the start reading 2 and 4 set `ecs`, worth 400 points in Score.
    const uint64_t tag = OffsetAddress(a, -8);
    uint32_t two = 0, four = 0;
    m.ecs = tag != 0 && ReadPair(memory, tag, two, four) && two == 2 && four == 4;
    m.score = Score(m, expected);
    out = m;
    return true;
}

bool MatchLifeAt(IMemoryReader& reader, uint64_t address, const Expected& expected, LifeMatch& out) {
    // Each call builds a fresh view, so nothing is shared between separate calls.
    NearbyMemory memory(reader);
    return MatchLifeAt(memory, address, expected, out);
}

bool FindLifeNearPlayer(IMemoryReader& reader, uint64_t holder, const Expected& expected, LifeMatch& out) {
    out = LifeMatch{};
    if (!IsValidUserPointer(holder) || !expected.HasAnyPool()) return false;
    NearbyMemory memory(reader);
    uint64_t player = 0;
    // The local player is the pointer in the holder's word at +0x10.
    if (!memory.ReadU64(holder + 0x10, player) || !IsValidUserPointer(player)) return false;
    if (MatchLifeAt(memory, player, expected, out)) return true;
    // With life and pools full, the component read one word early matches too (each word
    // before a pair poses as its current value): the best score around the player wins,
    // the first of equals.
    LifeMatch best, candidate;
    // 1153 starts from -512 to +4096, offset 0 included again; the strict comparison keeps the
    // earliest of equal scores.
    for (int32_t o = -512; o <= 4096; o += 4) {
        const uint64_t p = OffsetAddress(player, o);
        if (IsValidUserPointer(p) && MatchLifeAt(memory, p, expected, candidate) &&
            (best.address == 0 || candidate.score > best.score))
            best = candidate;
    }
    if (best.address != 0) {
        out = best;
        return true;
    }
    // Last resort: each of the 1024 words in the player's first 8192 bytes is followed as a
    // pointer, and the first match there wins.
    for (uint64_t o = 0; o + 8 <= 8192; o += 8) {
        uint64_t pointer = 0;
        if (memory.ReadU64(player + o, pointer) && IsValidUserPointer(pointer) &&
            MatchLifeAt(memory, pointer, expected, out))
            return true;
    }
    // A failed MatchLifeAt has already reset `out`; this reset also covers the loop ending with no
    // match.
    out = LifeMatch{};
    return false;
}

std::string DescribeLife(const LifeMatch& m) {
    // Example piece: energy shield 300/300 at +12 reads " ES=300/300@+12".
    const auto pool = [](const char* name, const PoolPair& p) {
        return std::string(" ") + name + "=" + std::to_string(p.cur) + "/" + std::to_string(p.max) + "@+" +
               std::to_string(p.offset);
    };
    return "life HP=" + std::to_string(m.hp) + "/" + std::to_string(m.maxHp) + pool("ES", m.es) + pool("Ward", m.ward) +
           pool("Mana", m.mana) + pool("Spirit", m.spirit) + (m.ecs ? " ecs{2,4}" : " no-ecs");
}

}  // namespace vitals_fingerprint
