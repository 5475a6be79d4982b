/*
 * Tests the classes command and the census under it against a fake game whose memory holds planted
 * RTTI classes. SetUp builds two module images and a heap of three sweep chunks, then writes
 * vtable pointers at chosen cells. Each test calls Run, which captures the console and the exit
 * code and returns the report lines. The tests check the summary counts, that the sweep agrees
 * with a decoder asked about every cell, the listing of one class into objects.txt, whole-name
 * matching with nearby names on failure, a list that cannot be written, and how the command's
 * words are read.
 */
#include "commands/classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_fixture.h"
#include "rtti_fixture.h"
#include "scan/class_census.h"
#include "support/exe_paths.h"
#include "support/history.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kOther = 0x150000000;
constexpr uint64_t kHeap = 0x20000000;
// The chunk tests split a stretch into chunks of kSweepChunk (0x100000) bytes, so 0x300000 /
// 0x100000 gives three chunks with seams at +0x100000 and +0x200000.
constexpr uint64_t kHeapSize = 0x300000;  // three sweep chunks

// Two images with five classes (one whose vtable sits inside its objects, one whose locator
// is broken) and a heap of three chunks with objects at the chunks' seams, a misaligned one,
// one on a page that does not read, and one more inside the game's own image.
class ClassesTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddModule("PathOfExile.exe", kModule, 0x10000);
        game->AddRegion(kModule, 0x10000, kPageReadOnly, kMemImage);
        game->AddModule("other.dll", kOther, 0x10000);
        game->AddRegion(kOther, 0x10000, kPageReadWrite, kMemImage);
        game->AddRegion(kHeap, kHeapSize);
        // The decorated name puts the innermost name first, so "Hero@Karn" is expected in the
        // output as Karn::Hero.
        hero = PlantClass(*game, kModule, kModule + 0x1000, ".?AVHero@Karn@@").vtable;
        monster = PlantClass(*game, kModule, kModule + 0x1200, ".?AVMonster@@").vtable;
        life = PlantClass(*game, kModule, kModule + 0x1400, ".?AVLife@Components@Game@@").vtable;
        // The trailing 8 makes Part's vtable one that sits inside its objects. The census treats
        // no pointer to it as the start of an object, so Part appears in no listing.
        part = PlantClass(*game, kModule, kModule + 0x1600, ".?AVPart@@", 8).vtable;
        const PlantedClass broken = PlantClass(*game, kModule, kModule + 0x1800, ".?AVBroken@@");
        // Zeroing the first word of the locator breaks it, so the census counts five locators
        // instead of six.
        game->Write<uint32_t>(broken.locator, 0);
        widget = PlantClass(*game, kOther, kOther + 0x1000, ".?AUWidget@@").vtable;

        // These cells are inside chunk 0, the last 8 bytes before the first seam, the first cell
        // after it, and a cell inside the page made unreadable below. Only the first three count,
        // which is why Monster's total is 3.
        for (uint64_t at : {kHeap + 0x1000, kHeap + 0xFFFF8, kHeap + 0x100000, kHeap + 0x250000})
            game->Write<uint64_t>(at, monster);
        game->MakeUnreadable(kHeap + 0x250000, 0x1000);
        game->Write<uint64_t>(kHeap + 0x100, hero);
        // Monster's count stays at 3, so a pointer that is not 8-byte aligned is not taken as an
        // object.
        game->Write<uint64_t>(kHeap + 0x2004, monster);  // not 8-byte aligned
        game->Write<uint64_t>(kHeap + 0x3008, part);     // inside an object
        game->Write<uint64_t>(kHeap + 0x3010, broken.vtable);
        game->Write<uint64_t>(kHeap + 0x200000, widget);
        // The pointer sits inside the game's read-only image, yet the census still counts it as
        // Life's one object, at 0x140008000.
        game->Write<uint64_t>(kModule + 0x8000, life);  // a static object of the game
    }
    // The designated initializer sets only className, and the empty default asks for the whole
    // census instead of one class's list.
    Lines Run(const std::string& className = "") {
        ConsoleCapture console;
        exitCode = Classes(Target(), {.className = className});
        out = console.OutLines();
        err = console.ErrLines();
        return ReportLines();
    }
    uint64_t hero = 0, monster = 0, life = 0, part = 0, widget = 0;
    Lines out, err;
    int exitCode = -1;
};

TEST_F(ClassesTest, TheCensusCountsTheObjectsOfEveryClassMostFirst) {
    // Classes are ordered by count, largest first. Classes with equal counts appear here in name
    // order. Each vtable is given as module+offset, for example Monster planted at +0x1200 with
    // its vtable at +0x12E8.
    const Lines expected = {
        "=== CLASSES ===",
        "  3  Monster  PathOfExile.exe+0x12E8",
        "  1  Game::Components::Life  PathOfExile.exe+0x14E8",
        "  1  Karn::Hero  PathOfExile.exe+0x10E8",
        "  1  Widget  other.dll+0x10E8",
        "[OK] 4 lop, 6 doi tuong",
        "[CLASSES DONE]",
    };
    EXPECT_EQ(Run(), expected);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(exitCode, 0);
    // With no class name, the census writes no objects.txt.
    EXPECT_FALSE(std::filesystem::exists(exeDir / "objects.txt"));
}

TEST_F(ClassesTest, TheSweepFindsWhatTheDefinitionSaysAndDecodesEachVtableOnce) {
    RttiDecoder decoder(*reader, game->modules);
    std::vector<std::pair<uint64_t, std::string>> found;
    const CensusFigures figures = FindClassedObjects(
        *reader, decoder, [&](uint64_t address, const VtableClass& cls) { found.emplace_back(address, cls.name); });
    // Five locators come from six planted classes: the broken one is the one left out.
    EXPECT_EQ(figures.locators, 5u) << "the broken one does not hold together";
    EXPECT_EQ(figures.vtables, 4u) << "the vtable inside objects starts none";
    // Monster's vtable is met in several cells but decoded once, so the decoder's total stays at
    // five.
    EXPECT_EQ(decoder.Decoded(), 5u);

    // Every 8-byte-aligned cell of readable memory, asked of the decoder one by one.
    RttiDecoder oneByOne(*reader, game->modules);
    std::vector<std::pair<uint64_t, std::string>> defined;
    for (const auto& [base, size] : {std::pair{kHeap, kHeapSize}, {kModule, 0x10000}, {kOther, 0x10000}})
        for (uint64_t at = base; at < base + size; at += 8) {
            uint64_t value = 0;
            // A cell whose read fails, such as the unreadable page at kHeap + 0x250000, gives
            // nullptr and is skipped.
            const VtableClass* cls = reader->ReadValue(at, value) ? oneByOne.ClassOf(value) : nullptr;
            // A nonzero offset means the vtable sits inside an object, so Part's pointer at kHeap
            // + 0x3008 is left out, as in the sweep.
            if (cls && cls->offset == 0) defined.emplace_back(at, cls->name);
        }
    // Sorting puts the reference list in address order, which is the order the sweep is expected
    // to report.
    std::sort(defined.begin(), defined.end());
    EXPECT_EQ(found, defined) << "in address order, the same objects";
}

TEST_F(ClassesTest, AClassNameListsItsObjectsIntoObjectsTxt) {
    const Lines lines = Run("Monster");
    EXPECT_EQ(lines, (Lines{"=== CLASSES Monster ===", "  0x20001000", "  0x200FFFF8", "  0x20100000",
                            "[OK] 3 doi tuong Monster", "[CLASSES DONE]"}));
    EXPECT_EQ(out, lines);
    // The console shows 0x-prefixed addresses, while objects.txt holds bare uppercase hex, one
    // address per line.
    EXPECT_EQ(ReadExeFile("objects.txt"), "20001000\n200FFFF8\n20100000\n");

    // Thirty on the console, every one in the file, the list before kept in the history.
    for (uint64_t i = 0; i < 40; ++i) game->Write<uint64_t>(kHeap + 0x10000 + 0x40 * i, monster);
    const size_t versions = ToolHistory().Entries().size();
    // Removing the report means the lines returned by Run cover this run only.
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    const Lines many = Run("Monster");
    // The size is a header, 30 addresses, and three closing lines. The 30th address is the 29th
    // new one: 0x20010000 + 0x40 * 28 = 0x20010700. The remaining 43 - 30 = 13 are in the file
    // only.
    ASSERT_EQ(many.size(), 1u + 30 + 3);
    EXPECT_EQ(many[30], "  0x20010700");
    EXPECT_EQ(many[31], "    ... va 13 doi tuong khac trong objects.txt");
    EXPECT_EQ(many[32], "[OK] 43 doi tuong Monster");
    EXPECT_EQ(SplitLines(ReadExeFile("objects.txt")).size(), 43u);
    // Overwriting objects.txt adds exactly one history entry, which keeps the previous list.
    EXPECT_EQ(ToolHistory().Entries().size(), versions + 1);
}

// A name is matched whole. One that matches no object is a failure that leaves objects.txt
// as it was and names the classes the person may have meant.
TEST_F(ClassesTest, NamesAreMatchedWholeAndANameWithoutObjectsSaysWhatIsNear) {
    // The full qualified name matches, and the object found is the static one in the image.
    EXPECT_EQ(Run("Game::Components::Life"), (Lines{"=== CLASSES Game::Components::Life ===", "  0x140008000",
                                                    "[OK] 1 doi tuong Game::Components::Life", "[CLASSES DONE]"}));
    // Ghost has a valid class but no objects, and Monsters gives a second name close to Monster
    // for the suggestions.
    PlantClass(*game, kModule, kModule + 0x2000, ".?AVGhost@@");  // a class without objects
    PlantClass(*game, kModule, kModule + 0x2200, ".?AVMonsters@@");
    const std::string kept = " - giu nguyen objects.txt";
    const struct {
        std::string name, error;
    } cases[] = {
        {"Life", "[ERROR] Khong co lop nao ten Life (ten gan nhat: Game::Components::Life)" + kept},
        {"monster", "[ERROR] Khong co lop nao ten monster (ten gan nhat: Monster, Monsters)" + kept},
        {"Monstr", "[ERROR] Khong co lop nao ten Monstr (ten gan nhat: Monster, Monsters)" + kept},
        {"karn::hero", "[ERROR] Khong co lop nao ten karn::hero (ten gan nhat: Karn::Hero)" + kept},
        {"Zyxwvut", "[ERROR] Khong co lop nao ten Zyxwvut (ostrake classes: moi lop co doi tuong)" + kept},
        {"Ghost", "[ERROR] Lop Ghost khong co doi tuong nao trong bo nho" + kept},
        {"Part", "[ERROR] Khong co lop nao ten Part (ostrake classes: moi lop co doi tuong)" + kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding objects.txt with known text lets each case show that a failed lookup leaves the
        // file unchanged.
        WriteExeFile("objects.txt", "1234\n");
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        EXPECT_EQ(Run(c.name), (Lines{"=== CLASSES " + c.name + " ===", c.error, "[CLASSES DONE]"}));
        EXPECT_EQ(err, Lines{c.error});
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(ReadExeFile("objects.txt"), "1234\n");
    }
}

TEST_F(ClassesTest, AListThatCannotBeWrittenEndsWithExitCodeOne) {
    // A directory standing at the objects.txt path makes the write fail without changing any
    // permissions.
    std::filesystem::create_directories(exeDir / "objects.txt" / "in-the-way");
    const Lines lines = Run("Monster");
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind("[ERROR] Khong ghi duoc " + ExeFilePathUtf8("objects.txt") + " (loi ", 0), 0u) << err[0];
    // Even after a write error, the report still ends with the done marker.
    EXPECT_EQ(lines.back(), "[CLASSES DONE]");
}

TEST(ClassesWords, TakeAtMostOneName) {
    ClassesOptions options;
    std::string error;
    // Words are read from the third word on, so zero or one class name is accepted. A second name
    // is reported as an extra word, and anything that looks like an option is refused because the
    // command has none.
    EXPECT_TRUE(ReadClassesWords({"ostrake.exe", "classes"}, options, error));
    EXPECT_EQ(options.className, "");
    EXPECT_TRUE(ReadClassesWords({"ostrake.exe", "classes", "Karn::Hero"}, options, error));
    EXPECT_EQ(options.className, "Karn::Hero");
    EXPECT_FALSE(ReadClassesWords({"ostrake.exe", "classes", "A", "B"}, options, error));
    EXPECT_EQ(error, "thua tham so 'B'");
    EXPECT_FALSE(ReadClassesWords({"ostrake.exe", "classes", "--all"}, options, error));
    EXPECT_EQ(error, "'--all' khong phai tuy chon cua lenh (lenh nay khong co tuy chon nao)");
}

}  // namespace
