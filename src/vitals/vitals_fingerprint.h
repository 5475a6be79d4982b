#pragma once
// The types of the vitals fingerprint (the namespace vitals_fingerprint): the pool maxima the
// user reads off the game screen, the command-line flags that give them, and what the
// matcher and its memory sweeps report.

#include <cstdint>

namespace vitals_fingerprint {

// 0 in a field means "not given"; maxHp 1 stands for a character fixed at 1 of 1 life.
struct Expected {
    uint32_t maxHp = 1;
    uint32_t maxEs = 0;
    uint32_t maxWard = 0;
    uint32_t maxMana = 0;
    uint32_t curSpirit = 0;
    uint32_t maxSpirit = 0;

    // Life alone identifies nothing: a pool maximum is needed (curSpirit does not count).
    bool HasAnyPool() const { return maxEs != 0 || maxWard != 0 || maxMana != 0 || maxSpirit != 0; }
};

// The flags of the pool maxima, as label-registry and make-offsets take them, and the field
// each fills.
struct PoolMaximumFlag {
    const char* name;
    uint32_t Expected::*field;
};
inline constexpr PoolMaximumFlag kPoolMaximumFlags[] = {
    {"--hp", &Expected::maxHp},     {"--es", &Expected::maxEs},         {"--ward", &Expected::maxWard},
    {"--mana", &Expected::maxMana}, {"--spirit", &Expected::maxSpirit}, {"--spirit-cur", &Expected::curSpirit},
};

// One pool found next to a life component; offset -1 when it was not found.
struct PoolPair {
    int32_t offset = -1;  // of the current word, from the life component's start
    uint32_t cur = 0;
    uint32_t max = 0;  // read at offset + 4
};

// One recognised life component: current life at `address`, maximum life at +4.
struct LifeMatch {
    uint64_t address = 0;
    bool ecs = false;  // the words 2 and 4 sit just before `address`
    uint32_t hp = 0;
    uint32_t maxHp = 0;
    PoolPair es;
    PoolPair ward;
    PoolPair mana;
    PoolPair spirit;
    int32_t score = 0;
};

// A (current, maximum) pair of words: current at `address`, maximum at +4.
struct PairHit {
    uint64_t address = 0;
    uint32_t cur = 0;
    uint32_t max = 0;
};

// Counters a sweep adds to; the caller zeroes them.
struct ScanStats {
    uint64_t regions = 0;
    uint64_t chunkOk = 0;    // large chunks and 4 KiB pieces read
    uint64_t chunkFail = 0;  // large chunks that failed (pieces are not counted)
    uint64_t wordHits = 0;
    uint64_t candidates = 0;  // ScanHeap only
};

}  // namespace vitals_fingerprint
