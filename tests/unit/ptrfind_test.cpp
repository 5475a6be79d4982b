/*
 * Tests the command that combines saved pointer maps. Each test writes maps beside the executable;
 * PtrFind reads them, keeps the chains that reach the target in every map searched, and appends
 * new ones to the chain list. Run captures stdout and stderr into out and err and returns the exit
 * code. Chains reads the list back, and Said looks for one output line. The last test checks the
 * word parser alone, then the full entry point, which needs only the maps.
 */
#include "commands/ptrfind.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "core/files.h"
#include "fake/test_support.h"
#include "pointer_map_test_support.h"
#include "support/chain_format.h"
#include "support/exe_paths.h"

namespace {

using Lines = std::vector<std::string>;

// Objects of a session live in kHeap; the decoy's middle link sits in kOther.
constexpr uint64_t kHeap = kTestHeaps[0];
constexpr uint64_t kOther = kTestHeaps[1];

// One session: a chain of three links that every session has (its heap objects where the
// session put them), and a decoy of two links whose second offset is the session's own.
PointerMap Session(uint64_t moduleBase, uint64_t objects, uint64_t decoyOffset, std::string build = "6B1EF03E") {
    // The real chain runs module+0x100 -> objects, +0x28 -> objects+0x1000, +0x10 ->
    // objects+0x2400, then +0x3D8 to the target. The decoy ends at objects+0x2400-8, so its last
    // offset is 0x3E0.
    const uint64_t target = objects + 0x2400 + 0x3D8;
    PointerMapInfo info = TestSession(target, moduleBase);
    // Every session gets the same build id unless a test passes another.
    info.buildId = std::move(build);
    return MapOf(info, {
                           {moduleBase + 0x100, objects},                 // +0x28
                           {objects + 0x28, objects + 0x1000},            // +0x10
                           {objects + 0x1010, objects + 0x2400},          // +0x3D8
                           {moduleBase + 0x200, kOther},                  // decoy: +decoyOffset
                           {kOther + decoyOffset, objects + 0x2400 - 8},  // +0x3E0
                       });
}

// Each of these helpers sets one option and leaves the rest at their defaults.
PtrFindOptions Named(std::vector<std::string> maps) {
    PtrFindOptions options;
    options.maps = std::move(maps);
    return options;
}
PtrFindOptions AnyBuild() {
    PtrFindOptions options;
    options.anyBuild = true;
    return options;
}
PtrFindOptions AtMost(uint64_t max) {
    PtrFindOptions options;
    options.max = max;
    return options;
}

class PtrFindTest : public FakeMachineTest {
protected:
    // An ASSERT in this void helper returns from the helper only; the calling test goes on.
    void Write(const std::string& name, const PointerMap& map) const { ASSERT_TRUE(WriteTestMap(exeDir / name, map)); }

    int Run(PtrFindOptions options) {
        ConsoleCapture console;
        const int code = PtrFind(options);
        out = console.OutLines();
        err = console.ErrLines();
        return code;
    }
    Lines Chains() const { return SplitLines(ReadExeFile(kChainFileName)); }
    // Matches a whole output line, not a part of one.
    bool Said(const std::string& line) const { return std::find(out.begin(), out.end(), line) != out.end(); }

    Lines out, err;
};

// The two sessions differ in module base, object address and decoy offset (0x40 vs 0x80). The real
// chain has the same offsets in both, while the decoy's middle offset does not, so only the real
// chain survives.
TEST_F(PtrFindTest, KeepsTheChainsOfEveryMapAndDropsEachSessionsDecoy) {
    Write("ptrmap_1.ptrmap", Session(kTestModule, kHeap, 0x40));
    Write("ptrmap_2.ptrmap", Session(kTestModule + 0x10000000, kHeap + 0x1000 - 0x800, 0x80));
    // Empty options search every map beside the executable with depth 6 and maxoff 0x1000, as the
    // header shows.
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(Chains(), (Lines{"PathOfExile.exe+0x100 +0x28 +0x10 +0x3D8"}));
    EXPECT_EQ(out.front(), "=== PTRFIND depth=6 maxoff=0x1000 ===");
    for (const char* line : {"  Do sau 1: 0 chain", "  Do sau 2: 0 chain", "  Do sau 3: 1 chain", "  Do sau 6: 0 chain",
                             "  PathOfExile.exe+0x100 +0x28 +0x10 +0x3D8"})
        EXPECT_TRUE(Said(line)) << line;
    EXPECT_EQ(out.back(), "[PTRFIND DONE]");
    // Every printed line also goes to the report, in the same order.
    EXPECT_EQ(ReportLines(), out);

    // The first map alone: its decoy too, shortest first, after the lines already there.
    ASSERT_EQ(Run(Named({"ptrmap_1.ptrmap"})), 0);
    // The chain already in the list stays first; the decoy is appended as the one new chain of
    // two.
    EXPECT_EQ(Chains(), (Lines{"PathOfExile.exe+0x100 +0x28 +0x10 +0x3D8", "PathOfExile.exe+0x200 +0x40 +0x3E0"}));
    EXPECT_TRUE(Said("[OK] 2 chain, 1 chain moi trong " + ExeFilePathUtf8(kChainFileName)));
}

// Naming only later.ptrmap searches it alone, so its decoy with offset 0x80 is kept, listed before
// the longer chain.
TEST_F(PtrFindTest, TheFirstMapNamedGivesTheTarget) {
    Write("ptrmap_1.ptrmap", Session(kTestModule, kHeap, 0x40));
    Write("later.ptrmap", Session(kTestModule, kHeap + 0x800, 0x80));
    ASSERT_EQ(Run(Named({"later.ptrmap"})), 0);
    EXPECT_EQ(Chains(), (Lines{"PathOfExile.exe+0x200 +0x80 +0x3E0", "PathOfExile.exe+0x100 +0x28 +0x10 +0x3D8"}));
    // The listing puts ptrmap_1.ptrmap ahead of later.ptrmap, so it is not in plain name order.
    EXPECT_EQ(MapsBesideExecutable(exeDir),
              (std::vector<std::filesystem::path>{exeDir / "ptrmap_1.ptrmap", exeDir / "later.ptrmap"}));
}

// Maps of two builds are refused with exit 1, one error line and nothing written. With --any-build
// they are searched together; both sessions are identical, decoy included, so two chains are
// found.
TEST_F(PtrFindTest, RefusesMapsItCannotTrust) {
    Write("ptrmap_1.ptrmap", Session(kTestModule, kHeap, 0x40));
    Write("ptrmap_2.ptrmap", Session(kTestModule, kHeap, 0x40, "6B5C2E91"));
    ASSERT_EQ(Run({}), 1);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0], "[ERROR] Map " + PathToUtf8(exeDir / "ptrmap_2.ptrmap") + " la ban build 6B5C2E91, map " +
                          PathToUtf8(exeDir / "ptrmap_1.ptrmap") +
                          " la 6B1EF03E: RVA doi sau moi ban va. Them --any-build de van tim chung");
    EXPECT_EQ(Chains(), Lines{});
    ASSERT_EQ(Run(AnyBuild()), 0);
    EXPECT_EQ(Chains().size(), 2u);

    // 22 bytes, shorter than the 64-byte header, so even with --any-build the run fails and names
    // that file.
    WriteExeFile("ptrmap_3.ptrmap", "OSTRKMAP but cut short");
    ASSERT_EQ(Run(AnyBuild()), 1);
    EXPECT_EQ(err, (Lines{"[ERROR] Map " + PathToUtf8(exeDir / "ptrmap_3.ptrmap") +
                          ": khong phai pointer map cua ostrake (22 byte, ngan hon header 64 byte)"}));
    // A directory without maps is also exit 1.
    std::filesystem::remove_all(exeDir);
    std::filesystem::create_directories(exeDir);
    ASSERT_EQ(Run({}), 1);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind("[ERROR] Khong co pointer map nao (*.ptrmap)", 0), 0u) << err[0];
}

// Depth 1 gives one chain: module+0x100 holds kHeap, then +0x3D8. Depth 2 gives eight: module+8i
// -> kOther, +0x0 -> kHeap, +0x3D8. With --max 3, the depth-1 chain and the first two of depth 2
// are written, six are reported as left, and depth 3 never runs.
TEST_F(PtrFindTest, StopsAtTheCapAndSaysHowManyMoreThereWere) {
    // Eight static cells each start the same two-link chain.
    const uint64_t target = kHeap + 0x3D8;
    std::vector<std::pair<uint64_t, uint64_t>> pointers = {{kOther, kHeap}};
    for (uint64_t i = 0; i < 8; ++i) pointers.push_back({kTestModule + 8 * i, kOther});
    pointers.push_back({kTestModule + 0x100, kHeap});
    Write("ptrmap_1.ptrmap", MapOf(TestSession(target), pointers));
    ASSERT_EQ(Run(AtMost(3)), 0);
    EXPECT_TRUE(Said("  Do sau 1: 1 chain"));
    EXPECT_TRUE(Said("  Do sau 2: 8 chain"));
    EXPECT_TRUE(Said("[WARN] Du --max 3 chain: con 6 chain o do sau 2 khong ghi, khong tim sau hon"));
    EXPECT_FALSE(Said("  Do sau 3: 0 chain"));
    EXPECT_EQ(Chains(), (Lines{"PathOfExile.exe+0x100 +0x3D8", "PathOfExile.exe+0x0 +0x0 +0x3D8",
                               "PathOfExile.exe+0x8 +0x0 +0x3D8"}));
}

// Accepted: depth up to 16, hex maxoff, max of at least 1. Rejected: depth 0 or 17, maxoff with a
// non-hex letter, max 0 or -1, and an unknown flag.
TEST_F(PtrFindTest, WordsAreReadStrictlyAndNeedNoGame) {
    const struct {
        std::vector<std::string> words;
        bool ok;
    } cases[] = {
        {{"a.ptrmap", "b.ptrmap", "--depth", "16", "--maxoff", "0x400", "--negative", "--max", "5", "--any-build"},
         true},
        {{"--depth", "0"}, false},
        {{"--depth", "17"}, false},
        {{"--maxoff", "40G"}, false},
        {{"--max", "0"}, false},
        {{"--max", "-1"}, false},
        {{"--deep"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ostrake", "ptrfind"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        PtrFindOptions options;
        std::string error;
        // The first word labels a failing case in the output.
        EXPECT_EQ(ReadPtrFindWords(args, options, error), c.ok) << c.words[0];
        if (c.ok) {
            EXPECT_EQ(options.maps, (std::vector<std::string>{"a.ptrmap", "b.ptrmap"}));
            EXPECT_EQ(options.depth, 16u);
            EXPECT_EQ(options.maxOffset, 0x400u);
            EXPECT_TRUE(options.negative && options.anyBuild);
            EXPECT_EQ(options.max, 5u);
        }
    }
    // Without any game process: the maps are all it needs; a wrong word ends with exit 2.
    Write("ptrmap_1.ptrmap", Session(kTestModule, kHeap, 0x40));
    {
        ConsoleCapture console;
        // Exit 0 with two chains from a single map, since alone it keeps its decoy too; both
        // chains fit within depth 3.
        EXPECT_EQ(RunOstrake({"ostrake.exe", "ptrfind", "--depth", "3"}), 0);
    }
    EXPECT_EQ(Chains().size(), 2u);
    ConsoleCapture console;
    // A misspelled flag, or another command given without its address, ends with exit 2.
    EXPECT_EQ(RunOstrake({"ostrake.exe", "ptrfind", "--depht", "3"}), 2);
    EXPECT_EQ(RunOstrake({"ostrake.exe", "ptrmap"}), 2);
}

}  // namespace
