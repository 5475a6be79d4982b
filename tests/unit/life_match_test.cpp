/*
 * Tests for MatchLifeAt and FindLifeNearPlayer. Each test writes a life component with the
 * fixture's WriteLife into one fake heap region, then checks whether the matcher accepts it, which
 * offset it gives each pool, the current values it reads, its score and the text DescribeLife
 * makes. MatchLifeTest matches at kLife unless told otherwise. FindLifeTest adds a holder whose
 * word at +0x10 points at a player, and FindLifeNearPlayer searches from that player. Tests that
 * need a clean process assign a fresh FakeProcess and call SetUp again, so the region and the pid
 * are set up before the next write.
 */
#include "vitals/life_match.h"

#include <gtest/gtest.h>

#include "life_component_fixture.h"

namespace {

using namespace vitals_fingerprint;

// The region is 0x10000 bytes. kLife sits 0x1000 into it, so offsets behind the component (the ecs
// words at -8, a window pair at -64) and ahead of it (the pair at +2040 ends at +0x800) all stay
// readable.
constexpr uint64_t kHeap = 0x20000000;
constexpr uint64_t kLife = kHeap + 0x1000;

class MatchLifeTest : public FakeGameTest {
protected:
    void SetUp() override {
        FakeGameTest::SetUp();
        // Every address the tests read lies in this one region. 0xFFFF and 0x800000000000 lie
        // outside it.
        game.AddRegion(kHeap, 0x10000);
    }
    // Every MatchLifeTest match goes through the fixture's reader, at kLife by default.
    bool Match(const Expected& expected, LifeMatch& out, uint64_t at = kLife) {
        return MatchLifeAt(reader, at, expected, out);
    }
};

// One row: the maximum HP the user gives, then the current and maximum HP written into the
// component. All other pools keep the default layout.
struct LifeCase {
    uint32_t expectedMaxHp, hp, maxHp;
    bool matches;
};

// The rows pin down the HP rule. With no maximum given, maxima 1 to 25000 pass, and 0 or 25001
// fail whatever the current value. A given maximum of 1 passes only on 1/1. A given 500 passes on
// 900/500 but not on 500/501. A given 30000 fails even when 1/30000 is written.
TEST_F(MatchLifeTest, LifeTest) {
    const LifeCase cases[] = {
        {1, 1, 1, true},  {1, 1, 2, false},     {1, 0, 1, false},      {0, 5, 1, true},        {0, 0, 25000, true},
        {0, 0, 0, false}, {0, 3, 25001, false}, {500, 900, 500, true}, {500, 500, 501, false}, {30000, 1, 30000, false},
    };
    for (const LifeCase& c : cases) {
        LifeLayout layout;
        layout.hp = c.hp;
        layout.maxHp = c.maxHp;
        // Every row overwrites the same address, so only the HP pair changes between rows.
        WriteLife(game, kLife, layout);
        Expected expected = ExpectedFor(layout);
        expected.maxHp = c.expectedMaxHp;
        LifeMatch m;
        EXPECT_EQ(Match(expected, m), c.matches) << c.expectedMaxHp << " " << c.hp << "/" << c.maxHp;
    }
}

TEST_F(MatchLifeTest, RefusesWithoutPoolOrValidAddress) {
    WriteLife(game, kLife, LifeLayout{});
    Expected lifeOnly;
    lifeOnly.curSpirit = 8;  // current spirit alone is no pool maximum
    LifeMatch m;
    // The score is preset to 9 so that the next check proves a refused match resets it to 0.
    m.score = 9;
    EXPECT_FALSE(Match(lifeOnly, m));
    EXPECT_EQ(m.score, 0);
    // Both addresses lie outside the only region, so the reads fail and the match is refused.
    EXPECT_FALSE(Match(ExpectedFor(LifeLayout{}), m, 0xFFFF));
    EXPECT_FALSE(Match(ExpectedFor(LifeLayout{}), m, 0x800000000000));
}

// With every pool at its usual offset and the {2,4} words before the component, the match scores
// 870.
TEST_F(MatchLifeTest, FixedOffsetsScoreAndDescription) {
    LifeLayout layout;
    layout.ecs = true;
    WriteLife(game, kLife, layout);
    LifeMatch m;
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.address, kLife);
    EXPECT_TRUE(m.ecs);
    EXPECT_EQ(m.score, 870);
    EXPECT_EQ(DescribeLife(m),
              "life HP=1/1 ES=2416/2416@+12 Ward=826/826@+32 Mana=828/828@+1056 Spirit=8/138@+1100 ecs{2,4}");

    // After these writes the component has no ecs tag, and mana (700/828) sits at +24. The score
    // falls to 430.
    game.Write<uint32_t>(kLife - 8, 3);  // no ecs tag; mana moved to its second place
    WritePair(game, kLife + 1056, 0, 0);
    WritePair(game, kLife + 24, 700, 828);
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_FALSE(m.ecs);
    EXPECT_EQ(m.mana.offset, 24);
    EXPECT_EQ(m.mana.cur, 700u);
    EXPECT_EQ(m.score, 100 + 80 + 80 + 40 + 80 + 50);

    // Pools that were not found print with offset -1, and a match without the tag prints "no-ecs".
    EXPECT_EQ(DescribeLife(LifeMatch{}), "life HP=0/0 ES=0/0@+-1 Ward=0/0@+-1 Mana=0/0@+-1 Spirit=0/0@+-1 no-ecs");
}

// Here each pool is absent from its usual offset, so the matcher must find it by a window search.
// The window runs from -64 to +2040.
TEST_F(MatchLifeTest, WindowSearchFindsMovedPools) {
    LifeLayout layout;
    layout.esAt = -1;
    layout.ward = 800;
    layout.wardAt = 500;
    layout.manaAt = -1;
    layout.spiritAt = 2040;  // the last place of the window
    WriteLife(game, kLife, layout);
    WritePair(game, kLife - 64, 2000, 2416);  // energy shield at the first place
    // With the word 826 at +8, the pair read at +4 is (1, 826), which looks like a ward pair. Ward
    // is still expected at +500, because the places 0, 4 and 8 hold the HP pair.
    game.Write<uint32_t>(kLife + 8, 826);     // (1, 826) at 4: places 0, 4 and 8 are never taken
    LifeMatch m;
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.es.offset, -64);
    EXPECT_EQ(m.ward.offset, 500);
    EXPECT_EQ(m.ward.cur, 800u);
    EXPECT_EQ(m.mana.offset, -1);  // mana is optional
    EXPECT_EQ(m.spirit.offset, 2040);
    EXPECT_EQ(m.score, 100 + 50);

    // 5000 is above 2 x 2416 = 4832, so +12 is passed over and the pair at -64 stays. At exactly
    // 4832 the pair at the usual place +12 is taken instead.
    WritePair(game, kLife + 12, 5000, 2416);  // current above twice the maximum: not ES
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.es.offset, -64);
    WritePair(game, kLife + 12, 4832, 2416);  // twice the maximum still is
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.es.offset, 12);
}

// After the write of 100 at +36, two readings fit a ward of 826. At +36 the pair reads (100, 826),
// and at +40 it reads (826, 826). The matcher must report +40.
TEST_F(MatchLifeTest, FullPairOffTheUsualPlaceIsTakenWhereItStarts) {
    LifeLayout layout;
    layout.wardAt = 40;  // 826/826: the word before it and 826 read as a pair at 36 too
    WriteLife(game, kLife, layout);
    game.Write<uint32_t>(kLife + 36, 100);
    LifeMatch m;
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.ward.offset, 40);
    EXPECT_EQ(m.ward.cur, 826u);
}

// Each block checks a case the matcher must refuse outright, rather than accept with a pool
// missing.
TEST_F(MatchLifeTest, AcceptanceRules) {
    {  // energy shield given but nowhere
        LifeLayout layout;
        layout.esAt = -1;
        WriteLife(game, kLife, layout);
        LifeMatch m;
        EXPECT_FALSE(Match(ExpectedFor(layout), m));
    }
    {  // energy shield and ward with the same maximum land on one pair
        // A fresh process and a second SetUp clear the earlier block's writes and add the region
        // and pid again.
        game = FakeProcess{};
        SetUp();
        LifeLayout layout;
        layout.esAt = layout.wardAt = -1;
        layout.maxWard = layout.ward = layout.maxEs;
        WriteLife(game, kLife, layout);
        WritePair(game, kLife + 300, 2000, 2416);
        LifeMatch m;
        // Energy shield and ward both need a 2416 maximum, but only the pair at +300 has one, so
        // the match is refused. When ward is not asked for, the same pair is energy shield's.
        EXPECT_FALSE(Match(ExpectedFor(layout), m));
        Expected noWard = ExpectedFor(layout);
        noWard.maxWard = 0;
        EXPECT_TRUE(Match(noWard, m));
        EXPECT_EQ(m.es.offset, 300);
        EXPECT_EQ(m.ward.offset, -1);
    }
    {  // mana on energy shield's pair
        game = FakeProcess{};
        SetUp();
        LifeLayout layout;
        layout.esAt = layout.manaAt = -1;
        layout.maxMana = layout.mana = layout.maxEs;
        WriteLife(game, kLife, layout);
        WritePair(game, kLife + 300, 2000, 2416);
        LifeMatch m;
        EXPECT_FALSE(Match(ExpectedFor(layout), m));
    }
}

// The usual spirit place holds 100/138, but the user said 8. The window pair 8/138 at +1500 is
// chosen instead.
TEST_F(MatchLifeTest, CurrentSpiritDecidesBetweenSpiritPairs) {
    LifeLayout layout;
    layout.spirit = 100;  // wrong current value at the usual place
    WriteLife(game, kLife, layout);
    Expected expected = ExpectedFor(layout);
    expected.curSpirit = 8;
    WritePair(game, kLife + 1500, 8, 138);
    LifeMatch m;
    ASSERT_TRUE(Match(expected, m));
    EXPECT_EQ(m.spirit.offset, 1500);
    EXPECT_EQ(m.spirit.cur, 8u);
    EXPECT_EQ(m.score, 100 + 80 + 80 + 80 + 50);

    // When no spirit pair has the stated current value, the match still succeeds. Spirit is
    // dropped (offset -1, current 0), and the score loses its last 50.
    WritePair(game, kLife + 1500, 9, 138);  // the window pair is wrong too: spirit dropped
    ASSERT_TRUE(Match(expected, m));
    EXPECT_EQ(m.spirit.offset, -1);
    EXPECT_EQ(m.spirit.cur, 0u);
    EXPECT_EQ(m.score, 100 + 80 + 80 + 80);
}

// Even though ES is found only by the window search, the whole match must take at most two read
// calls on the fake process.
TEST_F(MatchLifeTest, OneNeighbourhoodCostsFewReads) {
    LifeLayout layout;
    layout.es = 2000;
    layout.esAt = 600;  // found by the window search
    layout.spiritAt = -1;
    WriteLife(game, kLife, layout);
    const uint64_t before = game.readCalls;
    LifeMatch m;
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.es.offset, 600);
    EXPECT_LE(game.readCalls - before, 2u);
}

// The unreadable byte spoils only the decoy pair at +400. ES is still found at +600, and mana at
// its usual place.
TEST_F(MatchLifeTest, UnreadableBytesAnswerAsTheReaderWould) {
    LifeLayout layout;
    layout.es = 2000;
    layout.esAt = 600;
    WriteLife(game, kLife, layout);
    WritePair(game, kLife + 400, 2000, 2416);
    game.MakeUnreadable(kLife + 404, 1);  // one byte inside the first window pair
    LifeMatch m;
    ASSERT_TRUE(Match(ExpectedFor(layout), m));
    EXPECT_EQ(m.es.offset, 600);
    EXPECT_EQ(m.mana.offset, 1056);
}

// The holder sits in the same region. Its word at +0x10 points to kPlayer, which
// FindLifeNearPlayer starts from.
class FindLifeTest : public MatchLifeTest {
protected:
    static constexpr uint64_t kHolder = kHeap + 0x100;
    static constexpr uint64_t kPlayer = kHeap + 0x4000;
    void SetUp() override {
        MatchLifeTest::SetUp();
        game.Write<uint64_t>(kHolder + 0x10, kPlayer);
    }
};

TEST_F(FindLifeTest, AtAroundAndBehindThePlayer) {
    // The search must find the component at the player itself, inside it, 512 bytes before it and
    // 4096 bytes after it.
    const uint64_t places[] = {kPlayer, kPlayer + 0x3D8, kPlayer - 512, kPlayer + 4096};
    for (uint64_t at : places) {
        game = FakeProcess{};
        SetUp();
        WriteLife(game, at, LifeLayout{});
        LifeMatch m;
        ASSERT_TRUE(FindLifeNearPlayer(reader, kHolder, ExpectedFor(LifeLayout{}), m)) << std::hex << at;
        EXPECT_EQ(m.address, at);
    }
    game = FakeProcess{};
    SetUp();
    const uint64_t elsewhere = kHeap + 0xA000;
    WriteLife(game, elsewhere, LifeLayout{});
    // A life far from the player is reachable only through this pointer, stored in the last slot
    // the search looks at (player + 8184).
    game.Write<uint64_t>(kPlayer + 8184, elsewhere);  // the last pointer slot looked at
    LifeMatch m;
    ASSERT_TRUE(FindLifeNearPlayer(reader, kHolder, ExpectedFor(LifeLayout{}), m));
    EXPECT_EQ(m.address, elsewhere);
}

// With 1426/1426 life and the {2,4} tag, a reading that starts 4 bytes early also matches. It sees
// HP 4/1426, and every pool sits 4 bytes further on. The search must still return the real address
// with the full score of 870.
TEST_F(FindLifeTest, FullLifeIsNotTakenOneWordEarly) {
    LifeLayout layout;
    layout.hp = layout.maxHp = 1426;  // full life and pools: the component read from L-4 fits too
    layout.ecs = true;
    const uint64_t life = kPlayer + 0x3D8;
    WriteLife(game, life, layout);
    LifeMatch m;
    ASSERT_TRUE(FindLifeNearPlayer(reader, kHolder, ExpectedFor(layout), m));
    EXPECT_EQ(m.address, life);
    EXPECT_EQ(m.spirit.offset, 1100);
    EXPECT_EQ(m.score, 870);

    ASSERT_TRUE(MatchLifeAt(reader, life - 4, ExpectedFor(layout), m));  // the impostor
    EXPECT_EQ(m.hp, 4u);
    EXPECT_EQ(m.spirit.offset, 1104);
}

// Each step here must fail. The life is too far from the player, no pool maximum is given, the
// holder lies outside the region, or the holder's pointer leads nowhere. After the last failure
// the address is left at 0.
TEST_F(FindLifeTest, NothingWithoutPlayerOrPools) {
    WriteLife(game, kHeap + 0xA000, LifeLayout{});
    LifeMatch m;
    EXPECT_FALSE(FindLifeNearPlayer(reader, kHolder, ExpectedFor(LifeLayout{}), m));  // not near
    WriteLife(game, kPlayer, LifeLayout{});
    EXPECT_FALSE(FindLifeNearPlayer(reader, kHolder, Expected{}, m));
    EXPECT_FALSE(FindLifeNearPlayer(reader, 0x100, ExpectedFor(LifeLayout{}), m));
    game.Write<uint64_t>(kHolder + 0x10, 0x1234);
    EXPECT_FALSE(FindLifeNearPlayer(reader, kHolder, ExpectedFor(LifeLayout{}), m));
    EXPECT_EQ(m.address, 0u);
}

}  // namespace
