#pragma once
// A character's life component written into a fake process, for the matcher's tests.

#include <gtest/gtest.h>

#include <cstdint>

#include "fake/fake_process.h"
#include "vitals/vitals_fingerprint.h"

struct LifeLayout {
    uint32_t hp = 1, maxHp = 1;
    uint32_t es = 2416, maxEs = 2416;
    int32_t esAt = 12;  // a negative offset leaves the pool out
    uint32_t ward = 826, maxWard = 826;
    int32_t wardAt = 32;
    uint32_t mana = 828, maxMana = 828;
    int32_t manaAt = 1056;
    uint32_t spirit = 8, maxSpirit = 138;
    int32_t spiritAt = 1100;
    bool ecs = false;  // the words 2 and 4 just before the component
};

inline void WritePair(FakeProcess& game, uint64_t address, uint32_t cur, uint32_t max) {
    game.Write<uint32_t>(address, cur);
    game.Write<uint32_t>(address + 4, max);
}

inline void WriteLife(FakeProcess& game, uint64_t a, const LifeLayout& l) {
    WritePair(game, a, l.hp, l.maxHp);
    if (l.esAt >= 0) WritePair(game, a + static_cast<uint64_t>(l.esAt), l.es, l.maxEs);
    if (l.wardAt >= 0) WritePair(game, a + static_cast<uint64_t>(l.wardAt), l.ward, l.maxWard);
    if (l.manaAt >= 0) WritePair(game, a + static_cast<uint64_t>(l.manaAt), l.mana, l.maxMana);
    if (l.spiritAt >= 0) WritePair(game, a + static_cast<uint64_t>(l.spiritAt), l.spirit, l.maxSpirit);
    if (l.ecs) WritePair(game, a - 8, 2, 4);
}

// What the user reads off the screen for that component.
inline vitals_fingerprint::Expected ExpectedFor(const LifeLayout& l) {
    vitals_fingerprint::Expected e;
    e.maxHp = l.maxHp;
    e.maxEs = l.maxEs;
    e.maxWard = l.maxWard;
    e.maxMana = l.maxMana;
    e.curSpirit = l.spirit;
    e.maxSpirit = l.maxSpirit;
    return e;
}

// A bare fake process and a reader straight over it.
class FakeGameTest : public ::testing::Test {
protected:
    FakeProcess game;
    FakeReader reader{game};
    void SetUp() override {
        game.pid = 7;
        reader.pid = 7;
    }
};
