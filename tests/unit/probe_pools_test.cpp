/*
 * Tests the probe-pools command against a fake PathOfExile.exe process. The command reads a window
 * of words around a life address and follows the heap pointers it finds there. It searches the
 * area around life for mana, spirit and rage pairs, and unless fast is set, it also searches all
 * of memory for mana. Each test plants values with the life-component fixture helpers, runs the
 * command through Run, and compares the printed lines. Run also checks that the console and the
 * report log received the same new lines.
 */
#include "commands/probe_pools.h"

#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "fake/test_support.h"
#include "life_component_fixture.h"

namespace {

class ProbePoolsTest : public FakeMachineTest {
protected:
    FakeProcess* game = nullptr;
    std::unique_ptr<FakeReader> reader;
    void SetUp() override {
        FakeMachineTest::SetUp();
        game = &Fake().AddProcess(41, "PathOfExile.exe");
        reader = std::make_unique<FakeReader>(*game);
    }
    // Every line goes to the report log and the console alike.
    std::vector<std::string> Run(uint64_t life, uint32_t mana, uint32_t spiritCur, uint32_t spiritMax, uint32_t rage,
                                 bool fast) {
        // Only the lines added to the report log during this run are compared, because the log
        // keeps the lines of earlier runs.
        const std::vector<std::string> before = ReportLines();
        ConsoleCapture console;
        ProbePools(*reader, life, mana, spiritCur, spiritMax, rage, fast);
        const std::vector<std::string> after = ReportLines();
        EXPECT_EQ(console.OutLines(),
                  std::vector<std::string>(after.begin() + static_cast<long>(before.size()), after.end()));
        return console.OutLines();
    }
};

TEST_F(ProbePoolsTest, WindowPointersAndLocalSearch) {
    // The object lies 0x7000 bytes above life, well inside the ±2 MiB local area.
    const uint64_t heap = 0x40000000, life = heap + 0x1000, object = heap + 0x8000;
    game->AddRegion(heap, 0x10000);
    LifeLayout layout;  // ES and ward after life, mana at +1056, spirit 8/138 at +1100
    WriteLife(*game, life, layout);
    // life-8 holds a pointer to the object, so the window shows its low half as a u32 and the
    // follow step reads through it. The object's first u32 is 5, with mana at +16 and spirit at
    // +40.
    game->Write<uint64_t>(life - 8, object);
    game->Write<uint32_t>(object, 5);
    WritePair(*game, object + 16, 828, 828);
    WritePair(*game, object + 40, 8, 138);
    // Within an area, hits are listed nearest first. dist is the hit minus life, for example
    // 0x40008028 - 0x40001000 = +28712. Each hit's u32 line shows the non-zero words near it, such
    // as [+44]=8 for the spirit pair 44 bytes past mana.
    const std::vector<std::string> expected = {
        "=== PROBE-POOLS life=0x40001000 mana=828 spirit=8/138 rageMax=0 fast=1 ===",
        "[POOLS] Life HP=1/1 ES=2416/2416 Ward=826/826",
        "[POOLS] Life window u32 != 0:",
        "  life-8 = 1073774592 (0x40008000)",
        "  life+0 = 1 (0x1)",
        "  life+4 = 1 (0x1)",
        "  life+12 = 2416 (0x970)",
        "  life+16 = 2416 (0x970)",
        "  life+32 = 826 (0x33A)",
        "  life+36 = 826 (0x33A)",
        "[POOLS] Follow heap pointers trong cua so:",
        "  life-8 -> 0x40008000 [0]=5 [1]=0 [2]=0 MANA@16 SPIRIT@40",
        "[POOLS] Local\u00B12MB spirit hits=2",
        "  spirit 0x4000144C 8/138 dist=+1100",
        "    u32: [-44]=828 [-40]=828 [+0]=8 [+4]=138",
        "  spirit 0x40008028 8/138 dist=+28712",
        "    u32: [-40]=5 [-24]=828 [-20]=828 [+0]=8 [+4]=138",
        "[POOLS] Local\u00B12MB mana hits=2",
        "  mana 0x40001420 828/828 dist=+1056",
        "    u32: [+0]=828 [+4]=828 [+44]=8 [+48]=138",
        "  mana 0x40008010 828/828 dist=+28688",
        "    u32: [-16]=5 [+0]=828 [+4]=828 [+24]=8 [+28]=138",
        "[POOLS] Bo qua Full-RAM (--fast)",
        "[POOLS DONE]",
    };
    EXPECT_EQ(Run(life, 828, 8, 138, 0, true), expected);

    // The second run searches all memory. Only its tail is compared, and it reports the heap as
    // one region read in a single chunk.
    const std::vector<std::string> fullRam = {
        "[POOLS] Full-RAM mana ...",
        "[POOLS] Full-RAM mana hits=2 regions=1 chunk_ok=1 chunk_fail=0",
        "  mana 0x40001420 828/828 dist=+1056",
        "    u32: [+0]=828 [+4]=828 [+44]=8 [+48]=138",
        "  mana 0x40008010 828/828 dist=+28688",
        "    u32: [-16]=5 [+0]=828 [+4]=828 [+24]=8 [+28]=138",
        "[POOLS DONE]",
    };
    const auto lines = Run(life, 828, 0, 0, 0, false);
    ASSERT_GE(lines.size(), fullRam.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(fullRam.size()), lines.end()), fullRam);
}

TEST_F(ProbePoolsTest, LocalSearchAreaSeamsAndUnreadablePages) {
    const uint64_t life = 0x100000;  // below 2 MiB: the area runs from 0x10000 to 0x410000
    game->AddRegion(0x10000, 0x420000);
    // One page in the middle of the area is unreadable, and hits on either side of it are still
    // found.
    game->MakeUnreadable(0x200000, 0x1000);
    const uint64_t rageAt[] = {0x10000,  0x1FFF8 /* read by two chunks */, life,
                               0x202000, 0x203FFC /* across two pages */,  0x40FFF8,
                               0x410000 /* outside */};
    // Each place gets a 0/30 rage pair. The pair at 0x410000 lies just past the area and must not
    // be found.
    for (uint64_t at : rageAt) WritePair(*game, at, 0, 30);
    std::vector<std::string> rageLines;
    // Keeps the rage header, the rage hits and the marks for neighbours that cannot be read, and
    // drops the u32 lines.
    for (const std::string& line : Run(life, 0, 0, 0, 30, true))
        if (line.starts_with("[POOLS] Local") || line.starts_with("  rage") || line.starts_with("    <"))
            rageLines.push_back(line);
    // Hits are listed nearest to life first: 0x1FFF8 - 0x100000 = -917512 comes before 0x10000 at
    // -983040. 0x1FFF8 is listed only once. The hit at 0x10000 has no readable words below it, so
    // it gets a mark instead of its u32 line.
    const std::vector<std::string> expected = {
        "[POOLS] Local\u00B12MB rage hits=6",      "  rage 0x100000 0/30 dist=+0",
        "  rage 0x1FFF8 0/30 dist=-917512",        "  rage 0x10000 0/30 dist=-983040",
        "    <khong doc duoc xung quanh 0x10000>", "  rage 0x202000 0/30 dist=+1056768",
        "  rage 0x203FFC 0/30 dist=+1064956",      "  rage 0x40FFF8 0/30 dist=+3211256",
    };
    EXPECT_EQ(rageLines, expected);
}

TEST_F(ProbePoolsTest, LifeChecksAndWindowFailures) {
    game->AddRegion(0x50000000, 0x1000);
    // HP 90/250 without ES or ward no longer fits the layout, so a warning line comes between the
    // life line and the window.
    WritePair(*game, 0x50000000 + 0x100, 90, 250);
    auto lines = Run(0x50000100, 0, 0, 0, 0, false);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "[POOLS] Life HP=90/250 ES=0/0 Ward=0/0");
    EXPECT_EQ(lines[2], "[POOLS] Life khong con khop CI \u2014 dung scan-hp/label-registry lai");
    EXPECT_EQ(lines[3], "[POOLS] Life window u32 != 0:");
    EXPECT_EQ(lines.back(), "[POOLS DONE]");

    // The window reaches below the region; no pool given: nothing is searched.
    lines = Run(0x50000040, 0, 0, 0, 0, false);
    const std::vector<std::string> unreadable = {
        "=== PROBE-POOLS life=0x50000040 mana=0 spirit=0/0 rageMax=0 fast=0 ===",
        "[POOLS] Life HP=0/0 ES=0/0 Ward=0/0",
        "[POOLS] Life khong con khop CI \u2014 dung scan-hp/label-registry lai",
        "[POOLS] Khong doc duoc cua so Life-128/+384",
        "[POOLS DONE]",
    };
    EXPECT_EQ(lines, unreadable);

    // Address 0x7F is reported as too low at index 3. Fast mode still logs its skip line, for six
    // lines in all.
    lines = Run(0x7F, 0, 0, 0, 0, true);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "[POOLS] Life addr qua thap");
    EXPECT_EQ(lines[4], "[POOLS] Bo qua Full-RAM (--fast)");
}

TEST_F(ProbePoolsTest, DispatchedWithItsOptions) {
    ConsoleCapture console;
    // The options follow the address in any order. 0x7f is read as hex, --spirit-cur -1 wraps to
    // 4294967295 as a u32, and a trailing --rage with no value leaves rageMax at 0.
    RunCommand(GameTarget{*reader, 41, ModulesOf(*game)},
               ParseCommand({"ostrake.exe", "probe-pools", "0x7f", "--spirit-cur", "-1", "--fast", "--spirit", "138",
                             "--mana", "828", "--rage"}));
    ASSERT_FALSE(console.OutLines().empty());
    EXPECT_EQ(console.OutLines()[0], "=== PROBE-POOLS life=0x7F mana=828 spirit=4294967295/138 rageMax=0 fast=1 ===");
}

}  // namespace
