/*
 * Checks GameStateResolver against a fake game heap. It covers the bounds an entity map must meet
 * and the fallback slot and scan that find the map when the usual slot is empty. It also covers
 * the two routes to the player's vitals. Each test writes raw values at offsets from kState, then
 * compares what a resolver built over the shared reader returns.
 */
#include "vitals/game_state_resolver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "life_component_fixture.h"

namespace {

// SetUp maps one 0x10000-byte region here and the other constants are offsets inside it, so any
// byte not written reads as zero.
constexpr uint64_t kHeap = 0x60000000;
constexpr uint64_t kState = kHeap + 0x1000;
constexpr uint64_t kMap = kHeap + 0x4000;
constexpr uint64_t kPlayer = kHeap + 0x8000;
constexpr uint64_t kLocal = kHeap + 0xC000;

class ResolverTest : public FakeGameTest {
protected:
    void SetUp() override {
        FakeGameTest::SetUp();
        game.AddRegion(kHeap, 0x10000);
    }
    // Entity-map header as the resolver reads it: capacity at +0, count at +4, pointer to the
    // first entry at +8.
    void WriteMap(uint64_t at, uint32_t capacity, uint32_t count, uint64_t first = 0) {
        game.Write<uint32_t>(at, capacity);
        game.Write<uint32_t>(at + 4, count);
        game.Write<uint64_t>(at + 8, first);
    }
};

struct MapCase {
    uint32_t capacity, count;
    bool valid;
};

TEST_F(ResolverTest, EntityMapBounds) {
    // Capacity must lie in 8..8192 and count may not exceed it. 7 and 8193 fail at the two edges,
    // and 100/101 fails on count. With no player written, IsValidInGameState follows the map
    // result.
    const MapCase cases[] = {{7, 0, false}, {8, 8, true}, {8192, 100, true}, {8193, 0, false}, {100, 101, false}};
    for (const MapCase& c : cases) {
        game.Write<uint64_t>(kState + 0x3E8, kMap);
        WriteMap(kMap, c.capacity, c.count, kMap + 0x100);
        GameStateResolver resolver(reader, ResolverConfig{});
        uint64_t map = 0;
        uint32_t capacity = 0, count = 0;
        EXPECT_EQ(resolver.IsValidInGameState(kState), c.valid) << c.capacity << "/" << c.count;
        EXPECT_EQ(resolver.ResolveEntityMap(kState, map, capacity, count), c.valid);
        if (c.valid) {
            EXPECT_EQ(map, kMap);
            EXPECT_EQ(capacity, c.capacity);
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(resolver.EntityMapOffset(), 0x3E8u);
        }
    }
}

TEST_F(ResolverTest, EntityMapFallbacksMoveTheOffset) {
    // Nothing is at +0x3E8, so the map comes from the fallback slot at +0x18 and the reported
    // offset moves to 24.
    game.Write<uint64_t>(kState + 0x18, kMap);
    WriteMap(kMap, 64, 3, kMap + 0x40);
    GameStateResolver resolver(reader, ResolverConfig{});
    EXPECT_TRUE(resolver.IsValidInGameState(kState));
    uint64_t map = 0;
    uint32_t capacity = 0, count = 0;
    ASSERT_TRUE(resolver.ResolveEntityMap(kState, map, capacity, count));
    EXPECT_EQ(resolver.EntityMapOffset(), 24u);

    // The scan: a map with a bad first entry is passed over; one with no entries is taken
    // without looking at its first entry.
    const uint64_t other = kHeap + 0x2000;
    game.Write<uint64_t>(other + 0x20, kMap + 0x100);
    WriteMap(kMap + 0x100, 16, 2, 0x5);
    game.Write<uint64_t>(other + 0x28, kMap + 0x200);
    WriteMap(kMap + 0x200, 16, 0, 0x5);
    GameStateResolver scanning(reader, ResolverConfig{});
    ASSERT_TRUE(scanning.ResolveEntityMap(other, map, capacity, count));
    EXPECT_EQ(map, kMap + 0x200);
    EXPECT_EQ(scanning.EntityMapOffset(), 0x28u);
    // 0x1000 is outside the mapped region, so neither the fixed slots nor the scan can read a map
    // there.
    EXPECT_FALSE(scanning.ResolveEntityMap(0x1000, map, capacity, count));
}

TEST_F(ResolverTest, PlayerLivePath) {
    game.Write<uint64_t>(kState + 0xBE0, kPlayer);
    // Life at player+0x3D8 is current then maximum. ES sits at +12/+16 and spirit at +1100/+1104
    // of the same component.
    const uint32_t words[] = {5, 1};  // current above a maximum of 1
    game.WriteBytes(kPlayer + 0x3D8, words, sizeof words);
    game.Write<uint32_t>(kPlayer + 0x3D8 + 12, 200);
    game.Write<uint32_t>(kPlayer + 0x3D8 + 16, 300);
    game.Write<uint32_t>(kPlayer + 0x3D8 + 1100, 8);
    game.Write<uint32_t>(kPlayer + 0x3D8 + 1104, 138);
    const float position[] = {1.5f, 2.5f, 3.5f};
    game.WriteBytes(kPlayer + 0x290, position, sizeof position);
    game.WriteBytes(kPlayer + 0x100, position, sizeof position);

    GameStateResolver resolver(reader, ResolverConfig{});
    // 5 over a maximum of 1 is not a plausible life and there is no entity map, so the state is
    // rejected even though ResolvePlayer below still succeeds.
    EXPECT_FALSE(resolver.IsValidInGameState(kState));
    PlayerVitals v;
    v.mana = 77;
    ASSERT_TRUE(resolver.ResolvePlayer(kState, v));
    EXPECT_EQ(v.lifeAddress, kPlayer + 0x3D8);
    EXPECT_EQ(v.hp, 5u);
    EXPECT_EQ(v.maxHp, 1u);
    EXPECT_EQ(v.es, 200u);
    EXPECT_EQ(v.maxEs, 300u);
    EXPECT_EQ(v.spirit, 8u);
    EXPECT_EQ(v.maxSpirit, 138u);
    EXPECT_EQ(v.mana, 0u);             // read as zeros from the fake heap
    EXPECT_EQ(v.positionAddress, 0u);  // the default position offset is never read
    EXPECT_EQ(v.x, 0.0f);

    ResolverConfig config;
    config.posOffset = 0x100;
    GameStateResolver placed(reader, config);
    ASSERT_TRUE(placed.ResolvePlayer(kState, v));
    EXPECT_EQ(v.positionAddress, kPlayer + 0x100);
    EXPECT_EQ(v.z, 3.5f);
    // A NaN y drops the position, zeroing its address and coordinates, but the player still
    // resolves.
    game.Write<float>(kPlayer + 0x104, std::nanf(""));
    ASSERT_TRUE(placed.ResolvePlayer(kState, v));
    EXPECT_EQ(v.positionAddress, 0u);
    EXPECT_EQ(v.y, 0.0f);

    game.Write<uint32_t>(kPlayer + 0x3D8, 1);  // 1/1 is a plausible life
    EXPECT_TRUE(resolver.IsValidInGameState(kState));
}

TEST_F(ResolverTest, PlayerFallbackThroughLocalRecord) {
    // The live pointer is rejected, so the player comes from the record that state+0x10 points to.
    // It holds xyz floats at its start, then ten u32 values at +16 in current/maximum pairs for
    // life, mana, ES, spirit and ward.
    game.Write<uint64_t>(kState + 0xBE0, 0x800000000000);  // outside user space
    game.Write<uint64_t>(kState + 0x10, kLocal);
    const float xyz[] = {10.f, 20.f, 30.f};
    game.WriteBytes(kLocal, xyz, sizeof xyz);
    const uint32_t record[] = {90, 100, 40, 50, 1, 2416, 8, 138, 3, 826};
    game.WriteBytes(kLocal + 16, record, sizeof record);
    GameStateResolver resolver(reader, ResolverConfig{});
    EXPECT_TRUE(resolver.IsValidInGameState(kState));  // maximum life at +0x14 of the record
    PlayerVitals v;
    ASSERT_TRUE(resolver.ResolvePlayer(kState, v));
    EXPECT_EQ(v.lifeAddress, kLocal + 16);
    EXPECT_EQ(v.positionAddress, kLocal);
    EXPECT_EQ(v.hp, 90u);
    EXPECT_EQ(v.maxHp, 100u);
    EXPECT_EQ(v.mana, 40u);
    EXPECT_EQ(v.maxMana, 50u);
    EXPECT_EQ(v.es, 1u);
    EXPECT_EQ(v.maxEs, 2416u);
    EXPECT_EQ(v.spirit, 8u);
    EXPECT_EQ(v.maxSpirit, 138u);
    EXPECT_EQ(v.ward, 3u);
    EXPECT_EQ(v.maxWard, 826u);
    EXPECT_EQ(v.y, 20.f);

    // On this route a non-finite z fails the whole resolve, unlike the NaN on the live route.
    game.Write<float>(kLocal + 8, INFINITY);
    EXPECT_FALSE(resolver.ResolvePlayer(kState, v));
    // A maximum life of 100001 is past what the validity check accepts, where 100 passed above.
    game.Write<uint32_t>(kLocal + 0x14, 100001);
    EXPECT_FALSE(resolver.IsValidInGameState(kState));
}

}  // namespace
