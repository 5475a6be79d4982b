#include "commands/entscan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pointer_test_support.h"

namespace {

constexpr uint64_t kStat = 0x20080000;
constexpr uint64_t kStatOff = 0x1F0;
constexpr uint64_t kPlayer = kStat - kStatOff;
constexpr uint64_t kArray = 0x40001000;

class EntScanTest : public PointerGameTest {
protected:
    void SetUp() override {
        PointerGameTest::SetUp();
        game->AddRegion(0x20000000, 0x100000);
        game->AddRegion(0x30000000, 0x10000);
        game->AddRegion(0x40000000, 0x20000);
        game->Write<uint32_t>(kStat, 321);
    }

    static uint64_t Entity(int i) { return 0x30000000 + 0x1000 * uint64_t(i); }
    void Name(uint64_t ent, const std::string& bytes) { game->WriteBytes(ent, bytes.data(), bytes.size()); }

    Lines Run(uint64_t stat = kStat) {
        ConsoleCapture console;
        EntScan(*reader, stat);
        out = console.OutLines();
        return CommandLines();
    }
    Lines out;

    // Slots 0..11 of the array, the player in slot 3: eight plausible lives among ten
    // plausible pointers.
    void PlantArray() {
        for (int i = 0; i < 12; ++i) {
            const uint64_t ent = i == 3 ? kPlayer : i == 10 ? 0x7FFFFFFF0000 : i == 11 ? 0x8000 : Entity(i);
            Pointer(kArray + 8 * uint64_t(i), ent);
            if (i != 3 && i < 10) game->Write<uint32_t>(ent + kStatOff, i == 0 ? 0 : i == 1 ? 501 : uint32_t(100 + i));
        }
        Name(Entity(2), std::string("abcd\0Goblin\0", 12));  // a run of four is passed over
        Name(kPlayer, "Rat_1");
        Name(Entity(4) + 500, std::string(12, 'x'));  // a run to the end of the bytes
        Name(Entity(5), "Hi\x01Hello\x02");
        Name(Entity(6), std::string("AAAAA\0\0\0Brute", 13));  // a vtable whose bytes read as text
        game->AddRegion(0x4141414000, 0x1000);
        Name(Entity(7), "Shaman");
        game->MakeUnreadable(Entity(7) + 0x100, 0x10);  // the name cannot be read
    }
};

TEST_F(EntScanTest, FindsTheArrayAndListsItsEntities) {
    PlantArray();
    // The same pointer in two more cells, one below the array: still one candidate, and
    // the cell with the most plausible lives around it stands for the value.
    Pointer(0x20000100, kPlayer);
    Pointer(0x40008000, kPlayer);
    Pointer(0x40009000, kStat + 8);        // above the stat block
    Pointer(0x4000A000, kStat - 0x40000);  // the farthest pointer examined
    const Lines entities = {
        "  Array@0x40001018 statOff=0x1F0: 8/10 HP hop le",
        "  Array@0x4000A000 statOff=0x40000: 1/1 HP hop le",
        "    [-1] ent=0x30002000 HP=102 name~\"Goblin\"",
        "    [0] ent=0x2007FE10 HP=321 name~\"Rat_1\"",
        "    [1] ent=0x30004000 HP=104 name~\"xxxxxxxxxxxx\"",
        "    [2] ent=0x30005000 HP=105 name~\"Hello\"",
        "    [3] ent=0x30006000 HP=106 name~\"Brute\"",
        "    [4] ent=0x30007000 HP=107 name~\"?\"",
        "    [5] ent=0x30008000 HP=108 name~\"?\"",
        "    [6] ent=0x30009000 HP=109 name~\"?\"",
    };
    Lines expected = {"=== ENTSCAN statAddr=0x20080000 ===",
                      "  Stat block CON SONG, gia tri = 321",
                      "  Pass A: 5 o nho chua con tro tro vao player entity object",
                      entities[0],
                      entities[1],
                      "  >>> ENTITY ARRAY TIM THAY! <<<",
                      "  Array slot (player entry) = 0x40001018",
                      "  statOff (HP offset trong entity) = 0x1F0",
                      "  So entry doc duoc: 10 | HP hop le: 8"};
    expected.insert(expected.end(), entities.begin() + 2, entities.end());
    expected.push_back("[ENTSCAN DONE]");
    EXPECT_EQ(Run(), expected);
    EXPECT_EQ(out, entities);
    EXPECT_EQ(PassLabels(), Lines{"A"});
}

TEST_F(EntScanTest, SevenPlausibleLivesAreNotEnough) {
    PlantArray();
    game->Write<uint32_t>(Entity(9) + kStatOff, 0);
    const Lines lines = Run();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "  Array@0x40001018 statOff=0x1F0: 7/10 HP hop le");
    EXPECT_EQ(lines[4], "  Khong tim thay entity array hap dan - can mo rong cua so/offset.");
    EXPECT_EQ(lines[5], "[ENTSCAN DONE]");
}

TEST_F(EntScanTest, SixteenClosestPointersAreExaminedAndTheFirstBestWins) {
    // Twenty pointers 8, 16, ... 160 bytes below the stat block, each alone in its slot
    // neighbourhood and leading back to the stat block: 1/1 each, so the closest wins.
    for (uint64_t k = 1; k <= 20; ++k) Pointer(0x40000000 + 0x1000 * (21 - k), kStat - 8 * k);
    const Lines lines = Run();
    ASSERT_EQ(lines.size(), 3u + 16 + 2);
    for (uint64_t k = 1; k <= 16; ++k)
        EXPECT_EQ(lines[2 + k],
                  "  Array@" + Ox(0x40000000 + 0x1000 * (21 - k)) + " statOff=" + Ox(8 * k) + ": 1/1 HP hop le");
    EXPECT_EQ(lines[19], "  Khong tim thay entity array hap dan - can mo rong cua so/offset.");
}

TEST_F(EntScanTest, ListsThirtyOfNinetySixKeptAndCountsThemAll) {
    game->Write<uint32_t>(Entity(1) + kStatOff, 50);
    Pointer(kArray, kPlayer);
    for (uint64_t j = 1; j < 120; ++j) Pointer(kArray + 8 * j, Entity(1));
    const Lines lines = Run();
    ASSERT_EQ(lines.size(), 8u + 30 + 1);
    EXPECT_EQ(lines[3], "  Array@0x40001000 statOff=0x1F0: 120/120 HP hop le");
    EXPECT_EQ(lines[7], "  So entry doc duoc: 120 | HP hop le: 120");
    EXPECT_EQ(lines[8], "    [0] ent=0x2007FE10 HP=321 name~\"?\"");
    EXPECT_EQ(lines[37], "    [29] ent=0x30001000 HP=50 name~\"?\"");
}

// The worst case of one pointer value: thousands of cells side by side hold it, and every
// neighbourhood names the same entity. Its life is read once for all of them, not once per
// cell and neighbour (about a million reads).
TEST_F(EntScanTest, ThousandsOfCellsOfOneValueReadTheSharedEntityOnce) {
    constexpr uint64_t kBlock = 0x50000000;
    game->AddRegion(kBlock, 0x10000);
    for (uint64_t k = 0; k < 4096; ++k) Pointer(kBlock + 8 * k, kPlayer);
    const uint64_t before = game->readCalls;
    const Lines lines = Run();
    EXPECT_LT(game->readCalls - before, uint64_t{3 * 4096});
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "  Array@0x50000400 statOff=0x1F0: 257/257 HP hop le")
        << "the first cell with all its neighbours stands for the value";
}

TEST_F(EntScanTest, EarlyEnds) {
    EXPECT_EQ(Run(0x50000000), (Lines{"=== ENTSCAN statAddr=0x50000000 ===",
                                      "[ERROR] Stat block khong con hop le (game relog?) - chay lai findplayer."}));
    ClearReport();
    EXPECT_EQ(Run(), (Lines{"=== ENTSCAN statAddr=0x20080000 ===", "  Stat block CON SONG, gia tri = 321",
                            "  Pass A: 0 o nho chua con tro tro vao player entity object", "[ENTSCAN DONE]"}));
    // A stat block this low has a window from 0.
    game->AddRegion(0x30000, 0x1000);
    game->Write<uint32_t>(0x30000, 5);
    Pointer(0x40000000, 0x10000);
    ClearReport();
    const Lines low = Run(0x30000);
    ASSERT_GE(low.size(), 4u);
    EXPECT_EQ(low[2], "  Pass A: 1 o nho chua con tro tro vao player entity object");
    EXPECT_EQ(low[3], "  Array@0x40000000 statOff=0x20000: 1/1 HP hop le");
}

}  // namespace
