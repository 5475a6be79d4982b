/*
 * Tests the command that saves a pointer map. PtrMap reads the target, collects 8-byte-aligned
 * cells whose value lies in readable memory, and writes them with the session's build id, target,
 * modules and regions. The file is numbered beside the executable, or named by --out. SetUp gives
 * the module PE headers carrying a build id, a heap of three sweep chunks and a no-access region.
 * Read loads a written map back through ReadPointerMap. The last test checks the word parser
 * alone.
 */
#include "commands/ptrmap.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "core/files.h"
#include "pe_image_fixture.h"
#include "pointer_map_test_support.h"
#include "pointer_test_support.h"
#include "support/pointer_map_file.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kHeap = 0x30000000;
// The target sits 0x2000 into the heap and holds 1426.
constexpr uint64_t kTarget = kHeap + 0x2000;

class PtrMapTest : public PointerGameTest {
protected:
    void SetUp() override {
        PointerGameTest::SetUp();
        AddGameModule(kModule, 0x20000, 0x20000);
        // Two sections and the build id 0x6B1EF03E, which the map stores as the text 6B1EF03E.
        const std::vector<uint8_t> headers = BuildPe(kTwoSections, 0x6B1EF03E);
        game->WriteBytes(kModule, headers.data(), headers.size());
        game->AddRegion(kHeap, 0x300000);  // three sweep chunks
        // Values pointing here are left out, since this memory cannot be read.
        game->AddRegion(0x50000000, 0x1000, kPageNoAccess);
        game->Write<uint32_t>(kTarget, 1426);
    }

    int Run(const std::string& out = "") {
        ConsoleCapture console;
        // An empty out name makes the command pick the numbered file.
        const int code = PtrMap(Target(), {kTarget, out});
        errLines = console.ErrLines();
        return code;
    }

    PointerMap Read(const std::string& name) {
        PointerMap map;
        std::string error;
        EXPECT_TRUE(ReadPointerMap(exeDir / name, map, error)) << error;
        return map;
    }

    Lines errLines;
};

// Kept: a value at the heap's last byte, an unaligned value into the module, and the heap's last
// 8-byte cell. Left out: a value into the no-access region, a value one byte past the heap's end,
// and a cell at an address not a multiple of 8.
TEST_F(PtrMapTest, WritesEveryPointerIntoReadableMemoryWithTheSession) {
    const std::vector<std::pair<uint64_t, uint64_t>> pointers = {
        {kModule + 0x1000, kHeap + 0x10},      // static
        {kHeap + 0x8, kTarget - 0x3D8},        //
        {kHeap + 0x100000, kHeap + 0x2FFFFF},  // a chunk further, the region's last byte
        {kHeap + 0x2FFFF8, kModule + 0x1003},  // unaligned value, the region's last cell
        {kHeap + 0x200008, kTarget},           //
    };
    for (const auto& [cell, value] : pointers) Pointer(cell, value);
    Pointer(kHeap + 0x10, 0x50000000);           // into memory that cannot be read
    Pointer(kHeap + 0x18, kHeap + 0x300000);     // just past a region
    game->Write<uint64_t>(kHeap + 0x21, kHeap);  // not aligned
    ASSERT_EQ(Run(), 0);
    const PointerMap map = Read("ptrmap_1.ptrmap");
    EXPECT_EQ(map.info.buildId, "6B1EF03E");
    EXPECT_EQ(map.info.target, kTarget);
    EXPECT_EQ(map.info.targetValue, 1426u);
    EXPECT_EQ(map.info.modules, (std::vector<MapModule>{{"PathOfExile.exe", kModule, 0x20000}}));
    // Lower address first here: the heap below the module.
    EXPECT_EQ(map.info.regions, (std::vector<MapRegion>{{kHeap, 0x300000}, {kModule, 0x20000}}));
    PointerMap expected = MapOf(map.info, pointers);
    // The PE headers hold no value that points into the game.
    EXPECT_EQ(map.cells, expected.cells);
    EXPECT_EQ(map.values, expected.values);
    const Lines log = ReportLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "=== PTRMAP target=0x30002000 ===");
    EXPECT_EQ(log.back(), "[PTRMAP DONE]");
    EXPECT_NE(std::find(log.begin(), log.end(), "  Build: 6B1EF03E"), log.end());
    // The line before the last counts the five pointers kept.
    EXPECT_NE(log[log.size() - 2].find("ptrmap_1.ptrmap: 5 con tro, "), std::string::npos) << log[log.size() - 2];
}

// Two runs write ptrmap_1 and ptrmap_2. With ptrmap_1 deleted, the third run takes number 1 again
// rather than 3.
TEST_F(PtrMapTest, NumbersTheMapsFromOneAndWritesWhereItIsTold) {
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(Run(), 0);
    std::filesystem::remove(exeDir / "ptrmap_1.ptrmap");
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(std::filesystem::exists(exeDir / "ptrmap_1.ptrmap"));
    EXPECT_FALSE(std::filesystem::exists(exeDir / "ptrmap_3.ptrmap"));
    ASSERT_EQ(Run("session.ptrmap"), 0);
    EXPECT_EQ(Read("session.ptrmap").info.target, kTarget);
    // A map written over another keeps the old one in the history.
    ASSERT_EQ(Run("session.ptrmap"), 0);
    EXPECT_TRUE(std::filesystem::exists(exeDir / "history"));
}

// A target the game cannot read fails before any map file is written.
TEST_F(PtrMapTest, AnUnreadableTargetOrFileIsAFailure) {
    {
        ConsoleCapture console;
        EXPECT_EQ(PtrMap(Target(), {0x60000000, ""}), 1);
        EXPECT_EQ(console.ErrLines(), (Lines{"[ERROR] Khong doc duoc target 0x60000000 - game da thoat/relog?"}));
    }
    EXPECT_FALSE(std::filesystem::exists(exeDir / "ptrmap_1.ptrmap"));
    std::filesystem::create_directory(exeDir / "sub");
    // A directory at the .tmp name beside the requested file makes the write fail, and the error
    // names the requested path.
    std::filesystem::create_directory(exeDir / "sub" / "map.ptrmap.tmp");
    ASSERT_EQ(Run(PathToUtf8(exeDir / "sub" / "map.ptrmap")), 1);
    ASSERT_EQ(errLines.size(), 1u);
    EXPECT_EQ(errLines[0].rfind("[ERROR] Khong ghi duoc " + PathToUtf8(exeDir / "sub" / "map.ptrmap"), 0), 0u);
}

// The address is hex with or without 0x, and --out may come before or after it. No address, a bad
// digit, a second address, --out without a name, or any other flag fails with a message.
TEST(PtrMapWords, AreReadStrictly) {
    const struct {
        std::vector<std::string> words;
        bool ok;
        uint64_t address;
        std::string out;
    } cases[] = {
        {{"7FFB21938B08"}, true, 0x7FFB21938B08, ""},
        {{"0x10", "--out", "a.ptrmap"}, true, 0x10, "a.ptrmap"},
        {{"--out", "a.ptrmap", "10"}, true, 0x10, "a.ptrmap"},
        {{}, false, 0, ""},
        {{"12G4"}, false, 0, ""},
        {{"10", "20"}, false, 0, ""},
        {{"10", "--out"}, false, 0, ""},
        {{"10", "--depth", "3"}, false, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ostrake", "ptrmap"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        PtrMapOptions options;
        std::string error;
        EXPECT_EQ(ReadPtrMapWords(args, options, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.address, c.address);
        EXPECT_EQ(options.out, c.out);
    }
}

}  // namespace
