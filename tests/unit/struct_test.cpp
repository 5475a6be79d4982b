/*
 * Drives the struct command end to end against a fake game process. Each test builds the argument
 * words, parses them with ReadStructWords, runs ShowStruct on a GameTarget and compares the
 * console and report lines. StructTest's SetUp plants two RTTI classes in the module, a static
 * cell pointing at the hero, and the hero and two monsters on the heap. Run stores stdout, stderr
 * and the exit code in members that the test reads afterwards. Two wrapping readers change the
 * fake's memory at chosen whole readings of the hero, so sampling can meet a life value that moves
 * or an object that vanishes. Tests that call Run more than once delete the report file between
 * runs, so each run's report lines are checked alone.
 */
#include "commands/struct.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "rtti_fixture.h"
#include "support/exe_paths.h"

namespace {

// Module base, also handed to AddModule; the classes and the static cell are planted at fixed
// offsets from it.
constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kHeap = 0x20000000;
// The hero sits 0x100 into the heap region, which is why the expected lines print it as
// 0x20000100.
constexpr uint64_t kHero = kHeap + 0x100;
// Two monsters 0x100 apart that share one vtable, so a compare of them finds differences only in
// their names and counts.
constexpr uint64_t kMonster = kHeap + 0x400, kSecondMonster = kHeap + 0x500;
// Offset of the hero's pair of 32-bit life words (current, then maximum), the slot that the
// sampling tests vary.
constexpr uint64_t kLifeSlot = 0x28;

// Reinterprets a float's bits as a 32-bit word so Write<uint32_t> can plant it: 1523.5f becomes
// 0x44BE7000, the low half of the expected +0x0020 slot.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A reader that lets the game change the hero's life between whole readings of it, as a
// game does while struct samples.
class ChangingReader final : public IMemoryReader {
public:
    ChangingReader(IMemoryReader& inner, FakeProcess& game, std::vector<uint32_t> lives)
        : under(inner), process(game), next(std::move(lives)) {
        // Takes the inner reader's pid so the wrapper reports the same process.
        pid = inner.pid;
    }
    const char* Name() const override { return "Changing"; }
    bool Attach(uint32_t) override { return true; }
    void Detach() override {}
    // A read counts as a whole reading only when it starts at the hero and covers at least 0x30
    // bytes. Before such a read is forwarded, the next planned life is written into the fake, so
    // whole reading N sees next[N]. Once the list runs out, reads pass through unchanged.
    bool Read(uint64_t address, void* buffer, size_t size) override {
        if (address == kHero && size >= 0x30 && readings < next.size())
            process.Write<uint32_t>(kHero + kLifeSlot, next[readings++]);
        return under.Read(address, buffer, size);
    }
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return under.ForEachReadableRegion(visit); }
    bool QueryRegion(uint64_t address, RegionInfo& out) override { return under.QueryRegion(address, out); }

private:
    IMemoryReader& under;
    FakeProcess& process;
    std::vector<uint32_t> next;
    size_t readings = 0;
};

// A reader over a game that relogs (the game running on) after the hero's first whole
// readings: `relog` frees the hero or puts another object in its place.
class RelogReader final : public IMemoryReader {
public:
    // Lets readingsBefore whole readings of the hero pass untouched, then runs `relog` just before
    // the next one.
    RelogReader(IMemoryReader& inner, size_t readingsBefore, std::function<void()> relog)
        : under(inner), left(readingsBefore), then(std::move(relog)) {
        pid = inner.pid;
    }
    const char* Name() const override { return "Relog"; }
    bool Attach(uint32_t) override { return true; }
    void Detach() override {}
    bool Read(uint64_t address, void* buffer, size_t size) override {
        // Post-decrement: with left = 2, the first two whole readings find 2 and 1, and the third
        // finds 0 and runs `relog`. After that, left wraps to the maximum size_t, so `relog` does
        // not run again in any realistic run.
        if (address == kHero && size >= 0x30 && left-- == 0) then();
        return under.Read(address, buffer, size);
    }
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return under.ForEachReadableRegion(visit); }
    bool QueryRegion(uint64_t address, RegionInfo& out) override { return under.QueryRegion(address, out); }
    // Unlike ChangingReader, this wrapper forwards ProcessEnded, so the command gets the fake's
    // own answer.
    bool ProcessEnded() override { return under.ProcessEnded(); }

private:
    IMemoryReader& under;
    size_t left;
    std::function<void()> then;
};

// The module holds two classes and a static cell pointing at the hero; the heap holds the
// hero (its vtable, a pointer to a monster, its name, a position, its life) and two monsters.
class StructTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The module is registered and mapped read-write so that the planted classes and the
        // static cell can be written into it.
        game->AddModule("PathOfExile.exe", kModule, 0x10000);
        game->AddRegion(kModule, 0x10000, kPageReadWrite, kMemImage);
        game->AddRegion(kHeap, 0x2000);
        // PlantClass writes a class's RTTI into the module and returns its vtable address. The
        // expected lines show the hero's vtable as module+0x10E8 and the monster's as
        // module+0x12E8.
        hero = PlantClass(*game, kModule, kModule + 0x1000, ".?AVHero@Karn@@");
        monster = PlantClass(*game, kModule, kModule + 0x1200, ".?AVMonster@@");
        // Static cell at module+0x3000 holding the hero's address. The chain "module+0x3000 +0x0"
        // starts here.
        game->Write<uint64_t>(kModule + 0x3000, kHero);
        game->Write<uint64_t>(kHero, hero.vtable);
        game->Write<uint64_t>(kHero + 0x8, kMonster);
        // Fifteen bytes including the terminator, so the text runs past +0x18 and that slot shows
        // its tail "nderer".
        game->WriteBytes(kHero + 0x10, "Ashen_Wanderer", 15);
        game->Write<uint32_t>(kHero + 0x20, Bits(1523.5f));
        game->Write<uint32_t>(kHero + 0x24, Bits(874.25f));
        // 1426 is 0x592, written as both current and maximum life; the slot reads
        // 0000059200000592.
        game->Write<uint32_t>(kHero + kLifeSlot, 1426);
        game->Write<uint32_t>(kHero + kLifeSlot + 4, 1426);
        // Both monsters get the same vtable and the same pointer into the module at +0x8, so these
        // two slots compare equal.
        for (uint64_t m : {kMonster, kSecondMonster}) {
            game->Write<uint64_t>(m, monster.vtable);
            game->Write<uint64_t>(m + 0x8, kModule + 0x20);
        }
        game->WriteBytes(kMonster + 0x10, "Ghoul", 6);
        game->WriteBytes(kSecondMonster + 0x10, "Harpy", 6);
        // Counts 120 (0x78) and 75 (0x4B) at +0x18, the second slot that differs in the compare
        // test.
        game->Write<uint32_t>(kMonster + 0x18, 120);
        game->Write<uint32_t>(kSecondMonster + 0x18, 75);
    }
    // Prepends the program and command words that ReadStructWords expects and fails the test if
    // parsing fails. It runs ShowStruct through `through` when one is given, otherwise through the
    // plain reader, then returns the report lines and keeps stdout, stderr and the exit code for
    // the test.
    Lines Run(const std::vector<std::string>& words, IMemoryReader* through = nullptr) {
        StructOptions options;
        std::vector<std::string> args = {"ostrake.exe", "struct"};
        args.insert(args.end(), words.begin(), words.end());
        std::string error;
        EXPECT_TRUE(ReadStructWords(args, options, error)) << error;
        ConsoleCapture console;
        // The module list comes from the fake itself, so a chain such as module+0x3000 resolves
        // against the module added in SetUp.
        const GameTarget target{through ? *through : *reader, kPid, ModulesOf(*game)};
        exitCode = ShowStruct(target, options);
        out = console.OutLines();
        err = console.ErrLines();
        return ReportLines();
    }
    // The slot lines of a run (between the object line and the end).
    static Lines Slots(const Lines& lines) {
        // Keeps only lines whose characters 1 to 3 are " +0": slot lines, whose first column holds
        // a blank or a '*' difference marker. The title and status lines never have this shape.
        Lines slots;
        for (const std::string& line : lines)
            if (line.size() > 3 && line.compare(1, 3, " +0") == 0) slots.push_back(line);
        return slots;
    }
    PlantedClass hero, monster;
    Lines out, err;
    int exitCode = -1;
};

TEST_F(StructTest, EverySlotIsShownWithItsBytesAndReading) {
    // With 0x30 bytes there are six 8-byte slots. Each slot shows its qword in little-endian order
    // and a reading chosen from its content: vtable, pointer to a known class, text, float pair or
    // int pair.
    const Lines expected = {
        "=== STRUCT 20000100 (0x30 byte) ===",
        "[OK] Doi tuong 0x20000100 lop Karn::Hero (PathOfExile.exe+0x10E8)",
        "  +0x0000  00000001400010E8  vtable Karn::Hero (PathOfExile.exe+0x10E8)",
        "  +0x0008  0000000020000400  -> Monster 0x20000400",
        "  +0x0010  61575F6E65687341  \"Ashen_Wanderer\"",
        "  +0x0018  000072657265646E  \"nderer\"",
        "  +0x0020  445A900044BE7000  f32 1523.5 874.25",
        "  +0x0028  0000059200000592  i32 1426 1426",
        "[STRUCT DONE]",
    };
    // Size words are hex, so "30" means 0x30. Stdout carries exactly the lines that the report
    // holds.
    EXPECT_EQ(Run({"20000100", "--size", "30"}), expected);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(StructTest, AChainShowsWhatTheAddressItReachesShows) {
    // Without --size a run covers 0x400 bytes, as the chain run's title and its 0x80 slot lines
    // show.
    const Lines byAddress = Run({"0x20000100"});
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    // Through the chain, the static cell is read and +0x0 is added, which reaches the hero. Only
    // the title line differs from the run by address.
    const Lines byChain = Run({"PathOfExile.exe+0x3000", "+0x0"});
    EXPECT_EQ(byChain[0], "=== STRUCT PathOfExile.exe+0x3000 +0x0 (0x400 byte) ===");
    EXPECT_EQ(Lines(byChain.begin() + 1, byChain.end()), Lines(byAddress.begin() + 1, byAddress.end()));
    EXPECT_EQ(Slots(byChain).size(), 0x400u / 8);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(StructTest, AnObjectThatCannotBeFoundOrReadEndsWithExitCodeOne) {
    // The heap's second page becomes unreadable, so the object at 0x20001000 cannot be read.
    game->MakeUnreadable(kHeap + 0x1000, 0x1000);
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"PathOfExile.exe+0x3008", "+0x0", "+0x0"}, "[ERROR] chain khong doc duoc: PathOfExile.exe+0x3008 +0x0 +0x0"},
        {{"Other.dll+0x10", "+0x0"}, "[ERROR] khong thay module Other.dll"},
        {{"20001000"}, "[ERROR] Khong doc duoc 0x20001000 (0x400 byte)"},
        {{"20000100", "--compare", "0x90000000"}, "[ERROR] Khong doc duoc 0x90000000 (0x400 byte)"},
    };
    // Four failures: a chain step that cannot be read, an unknown module, an unreadable object and
    // an unreadable object to compare against. Each failure must put exactly one error line on
    // stderr, exit with 1 and still end with the closing line.
    for (const auto& c : cases) {
        const Lines lines = Run(c.words);
        EXPECT_EQ(exitCode, 1) << c.error;
        EXPECT_EQ(err, Lines{c.error});
        EXPECT_EQ(lines.back(), "[STRUCT DONE]");
        std::filesystem::remove(exeDir / "ostrake_report.txt");
    }
}

TEST_F(StructTest, SlotsThatDoNotReadAreShownAsSuch) {
    game->MakeUnreadable(kHeap + 0x1000, 0x1000);
    // The object starts 0x10 below the unreadable page. Its first two slots read as zeros, shown
    // as an int pair, and the last two print as question marks. A partly unreadable object still
    // exits with 0.
    const Lines slots = Slots(Run({"20000FF0", "--size", "20"}));
    EXPECT_EQ(slots,
              (Lines{"  +0x0000  0000000000000000  i32 0 0", "  +0x0008  0000000000000000  i32 0 0",
                     "  +0x0010  ????????????????  khong doc duoc", "  +0x0018  ????????????????  khong doc duoc"}));
    EXPECT_EQ(exitCode, 0);
}

TEST_F(StructTest, CompareMarksTheSlotsWhoseBytesDiffer) {
    // Slots whose bytes differ are marked with '*' in the first column. The second object's bytes
    // and reading follow after " | ".
    const Lines lines = Run({"20000400", "--size", "20", "--compare", "20000500"});
    EXPECT_EQ(lines[1], "[OK] Doi tuong 0x20000400 lop Monster (PathOfExile.exe+0x12E8)");
    EXPECT_EQ(lines[2], "[OK] So sanh voi 0x20000500 lop Monster (PathOfExile.exe+0x12E8)");
    EXPECT_EQ(
        Slots(lines),
        (Lines{
            "  +0x0000  00000001400012E8  vtable Monster (PathOfExile.exe+0x12E8)  |  00000001400012E8  vtable Monster "
            "(PathOfExile.exe+0x12E8)",
            "  +0x0008  0000000140000020  -> PathOfExile.exe+0x20  |  0000000140000020  -> PathOfExile.exe+0x20",
            "* +0x0010  0000006C756F6847  \"Ghoul\"  |  0000007970726148  \"Harpy\"",
            "* +0x0018  0000000000000078  i32 120 0  |  000000000000004B  i32 75 0"}));
    // Two of the four slots differ: the names at +0x10 and the counts at +0x18.
    EXPECT_EQ(lines[lines.size() - 2], "[OK] 2/4 o khac nhau");
}

TEST_F(StructTest, SamplesSayHowEachSlotWent) {
    // The four whole readings see life 1426, 1326, 1400 and 1400. So the life slot is reported as
    // ranging over 1326..1426, and every other slot is const.
    ChangingReader changing(*reader, *game, {1426, 1326, 1400, 1400});
    const Lines lines = Run({"20000100", "--size", "30", "--samples", "4", "--every", "1"}, &changing);
    EXPECT_EQ(lines[2], "[OK] 4 lan doc, moi 1 ms");
    const Lines slots = Slots(lines);
    ASSERT_EQ(slots.size(), 6u);
    EXPECT_EQ(slots[0], "  +0x0000  00000001400010E8  vtable Karn::Hero (PathOfExile.exe+0x10E8)  const");
    EXPECT_EQ(slots[4], "  +0x0020  445A900044BE7000  f32 1523.5 874.25  const");
    // The bytes shown are those of the first reading (1426), not the last (1400).
    EXPECT_EQ(slots[5], "  +0x0028  0000059200000592  i32 1426 1426  changes 1326..1426");
}

// Samples of an object freed, or whose memory another object took, end at the reading that
// shows it: no slot of what was read before is said to be const.
TEST_F(StructTest, SamplesStopWhereTheObjectIsGone) {
    const struct {
        const char* what;
        std::function<void()> relog;
        std::string error;
    } cases[] = {
        {"taken by another", [&] { game->Write<uint64_t>(kHero, monster.vtable); },
         "[ERROR] Doi tuong 0x20000100 da bi thay o lan doc thu 3/5 (vtable khac - relog?) - khong co ket qua"},
        {"freed", [&] { game->MakeUnreadable(kHeap, 0x1000); },
         "[ERROR] Doi tuong 0x20000100 khong con doc duoc o lan doc thu 3/5 (da bi giai phong - relog?) - khong co "
         "ket qua"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case overwrites the hero's vtable, so it is put back before each case. The
        // freeing case runs last because it leaves the heap page unreadable.
        game->Write<uint64_t>(kHero, hero.vtable);
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        // Two whole readings pass untouched and the relog comes before the third, so both errors
        // name reading 3 of 5. No slot lines are printed at all, only the object line, the error
        // and the closing line.
        RelogReader relogging(*reader, 2, c.relog);
        const Lines lines = Run({"20000100", "--size", "30", "--samples", "5", "--every", "1"}, &relogging);
        EXPECT_EQ(
            Lines(lines.begin() + 1, lines.end()),
            (Lines{"[OK] Doi tuong 0x20000100 lop Karn::Hero (PathOfExile.exe+0x10E8)", c.error, "[STRUCT DONE]"}));
        EXPECT_EQ(err, Lines{c.error});
        EXPECT_EQ(exitCode, 1);
    }
}

TEST_F(StructTest, ExportWritesAStructTheCompilerTakes) {
    game->Write<uint64_t>(kHero + 0x30, kHero);           // a pointer to an object of a namespaced class
    game->Write<uint64_t>(kHero + 0x38, kHeap + 0x1800);  // a plain pointer: padding
    // Objects of classes no header can declare: a keyword, a reserved name, a keyword inside.
    const char* undeclarable[] = {".?AVint@@", ".?AV_Secret@@", ".?AVnew@Game@@"};
    // Three classes whose names cannot be declared in a header, each with an object in the heap's
    // second page that one of the hero's slots at +0x40, +0x48 and +0x50 points to. The expected
    // header types these slots as void*.
    for (size_t i = 0; i < 3; ++i) {
        const uint64_t vtable = PlantClass(*game, kModule, kModule + 0x4000 + 0x200 * i, undeclarable[i]).vtable;
        game->Write<uint64_t>(kHeap + 0x1000 + 0x10 * i, vtable);
        game->Write<uint64_t>(kHero + 0x40 + 8 * i, kHeap + 0x1000 + 0x10 * i);
    }
    // Exports 0x58 bytes reached through the chain. The header is written beside the executable as
    // struct_<name>.h.
    const Lines lines = Run({"PathOfExile.exe+0x3000", "+0x0", "--size", "58", "--export", "Hero"});
    const std::string path = ExeFilePathUtf8("struct_Hero.h");
    EXPECT_EQ(lines[lines.size() - 2], "[OK] Da ghi " + path + " (12 truong, 0x58 byte)");
    const std::string header = ReadExeFile("struct_Hero.h");
    // Each expected line only has to appear somewhere in the header; their order is not checked.
    for (const char* line : {
             "namespace Karn { class Hero; }\n",  // not this struct: another class of that name
             "class Monster;\n",
             "struct Hero {\n",
             "    const void* vtable_0000;  // +0x0000 vtable Karn::Hero (PathOfExile.exe+0x10E8)\n",
             "    ::Monster* ptr_0008;  // +0x0008 -> Monster 0x20000400\n",
             "    char text_0010[8];  // +0x0010 \"Ashen_Wanderer\"\n",
             "    float f32_0020;  // +0x0020 1523.5\n",
             "    std::int32_t i32_002C;  // +0x002C 1426\n",
             "    ::Karn::Hero* ptr_0030;  // +0x0030 -> Karn::Hero 0x20000100\n",
             "    std::uint8_t pad_0038[0x8];  // +0x0038\n",
             "    void* ptr_0040;  // +0x0040 -> int 0x20001000\n",
             "    void* ptr_0048;  // +0x0048 -> _Secret 0x20001010\n",
             "    void* ptr_0050;  // +0x0050 -> Game::new 0x20001020\n",
             "static_assert(sizeof(Hero) == 0x58, \"Hero: 0x58 bytes as read from the game\");\n",
         })
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
    // The compiler's word, where this machine has one.
    const std::string said = " > \"" + (exeDir / "g++.txt").string() + "\" 2>&1";
    // Where no compiler answers, the rest is skipped rather than failed. The compiler's output
    // goes to g++.txt beside the executable and is printed if the check fails.
    if (std::system(("g++ --version" + said).c_str()) != 0) GTEST_SKIP() << "no g++ here";
    // -fsyntax-only checks the header without building anything, so its forward declarations,
    // field types and the static_assert on its size must all be accepted.
    EXPECT_EQ(std::system(("g++ -std=c++17 -fsyntax-only -x c++ \"" + path + "\"" + said).c_str()), 0)
        << header << ReadExeFile("g++.txt");
}

TEST(StructWords, AreReadStrictly) {
    // Rules the cases pin down: --size is hex, a multiple of 8 from 0x8 to 0x10000. --samples (2
    // to 1000) and --every (0 to 60000) are decimal and must come together. A chain needs at least
    // one offset after module+offset. --compare may be given once and excludes --samples and
    // --export.
    const struct {
        std::vector<std::string> words;
        std::string error;  // "" when the words are right
    } cases[] = {
        {{"7FF6A1B20000"}, ""},
        {{"PathOfExile.exe+0x45CCA28", "+0x10", "+0x0", "--size", "0x10000"}, ""},
        {{"1000", "--compare", "PathOfExile.exe+0x10", "+0x8", "--size", "80"}, ""},
        {{"1000", "--samples", "5", "--every", "100"}, ""},
        {{"--export", "Player_1", "1000"}, ""},
        {{}, "thieu dia chi hoac chain cua doi tuong"},
        {{"zz"},
         "'zz' khong phai dia chi hex hay chain (vi du 7FF6A1B20000 hoac PathOfExile.exe+0x45CCA28 +0x10 +0x0)"},
        {{"1000", "2000"}, "thua tham so '2000'"},
        {{"1000", "extra", "--size", "8"}, "thua tham so 'extra'"},
        {{"1000", "--compare", "2000", "+0x8"}, "thua tham so '+0x8'"},
        {{"PathOfExile.exe+0x45CCA28"},
         "'PathOfExile.exe+0x45CCA28' khong phai dia chi hex hay chain (vi du "
         "7FF6A1B20000 hoac PathOfExile.exe+0x45CCA28 +0x10 +0x0)"},
        {{"1000", "--size", "0x7"}, "'--size 0x7' phai la boi so cua 8, tu 0x8 den 0x10000"},
        {{"1000", "--size", "10008"}, "'--size 10008' phai la boi so cua 8, tu 0x8 den 0x10000"},
        {{"1000", "--size", "0"}, "'--size 0' phai la boi so cua 8, tu 0x8 den 0x10000"},
        {{"1000", "--size", "g"}, "'g' khong phai so hex (vi du 7FF6A1B20000 hoac 0x7FF6A1B20000, toi da 16 chu so)"},
        {{"1000", "--samples", "5"}, "--samples va --every phai cho cung nhau"},
        {{"1000", "--samples", "1", "--every", "5"}, "'1' khong phai so thap phan tu 2 den 1000"},
        {{"1000", "--samples", "1001", "--every", "5"}, "'1001' khong phai so thap phan tu 2 den 1000"},
        {{"1000", "--samples", "2", "--every", "0"}, ""},
        {{"1000", "--samples", "3", "--every", "60001"}, "'60001' khong phai so thap phan tu 0 den 60000"},
        {{"1000", "--compare"}, "'--compare' can dia chi hoac chain cua doi tuong thu hai sau no"},
        {{"1000", "--compare", "--size", "8"}, "'--compare' can dia chi hoac chain cua doi tuong thu hai sau no"},
        {{"1000", "--compare", "2000", "--compare", "3000"}, "'--compare' da cho mot lan"},
        {{"1000", "--compare", "2000", "--samples", "3", "--every", "5"},
         "--compare, --samples va --export khong dung chung"},
        {{"1000", "--export", "9lives"},
         "'9lives' khong phai ten struct C++ (chu, so, _; khong bat dau bang so; toi da 64 ky tu)"},
        {{"1000", "--export", "a/b"},
         "'a/b' khong phai ten struct C++ (chu, so, _; khong bat dau bang so; toi da 64 ky tu)"},
        {{"1000", "--export", "int"}, "'int' la tu khoa cua C++, khong dat ten struct duoc"},
        {{"1000", "--export", "class"}, "'class' la tu khoa cua C++, khong dat ten struct duoc"},
        {{"1000", "--export", "_Player"}, "'_Player' la ten danh rieng cho trinh dich (bat dau bang _ hoac co __)"},
        {{"1000", "--export", "my__hero"}, "'my__hero' la ten danh rieng cho trinh dich (bat dau bang _ hoac co __)"},
        {{"1000", "--export", "std"}, "'std' trung ten ma header da dung (std, cac kieu va macro cua <cstdint>)"},
        {{"1000", "--export", "uint8_t"},
         "'uint8_t' trung ten ma header da dung (std, cac kieu va macro cua <cstdint>)"},
        {{"1000", "--export", "INT32_MAX"},
         "'INT32_MAX' trung ten ma header da dung (std, cac kieu va macro cua <cstdint>)"},
        {{"1000", "--export", "Int"}, ""},
        {{"1000", "--export", "Player_"}, ""},
        {{"1000", "--bogus"}, "'--bogus' khong phai tuy chon cua lenh (co: --size, --samples, --every, --export)"},
    };
    // A case passes only when the return value matches whether an error is expected and the error
    // text matches exactly, so an accepted case must also leave the error empty.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ostrake.exe", "struct"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        StructOptions options;
        std::string error;
        EXPECT_EQ(ReadStructWords(args, options, error), c.error.empty()) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
