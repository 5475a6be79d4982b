#pragma once
// What the vitals matcher and its memory sweeps report.

#include <cstdint>

namespace vitals_fingerprint {

// One pool found next to a life component; offset -1 when it was not found.
struct PoolPair {
    int32_t offset = -1;  // of the current word, from the life component's start
    uint32_t cur = 0;
    uint32_t max = 0;     // read at offset + 4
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
    uint64_t chunkOk = 0;     // large chunks and 4 KiB pieces read
    uint64_t chunkFail = 0;   // large chunks that failed (pieces are not counted)
    uint64_t wordHits = 0;
    uint64_t candidates = 0;  // ScanHeap only
};

}  // namespace vitals_fingerprint
