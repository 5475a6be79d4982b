#pragma once
// The pool maxima the user reads off the game screen.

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

}  // namespace vitals_fingerprint
