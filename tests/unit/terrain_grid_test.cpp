#include "vitals/terrain_grid.h"

#include <gtest/gtest.h>

#include "commands/probe_terrain.h"
#include "core/hex.h"
#include "game_fixture.h"

namespace {

constexpr uint64_t kHeaders = 0x200000;
constexpr uint64_t kGrids = 0x1000000;

class TerrainTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddRegion(kHeaders, 0x10000);
        game->AddRegion(kGrids, 0x1000000);
    }
    // A header with the size pair at `pairAt` and the grid pointer at `pointerAt`.
    void WriteHeader(uint64_t header, uint32_t width, uint32_t height, uint64_t grid, uint64_t pairAt = 0x40,
                     uint64_t pointerAt = 0x80) {
        game->Write<uint32_t>(header + pairAt, width);
        game->Write<uint32_t>(header + pairAt + 4, height);
        game->Write<uint64_t>(header + pointerAt, grid);
    }
    // A grid whose first `walkable` cells are nonzero.
    void WriteGrid(uint64_t grid, size_t cells, size_t walkable) {
        std::vector<uint8_t> bytes(cells, 0);
        for (size_t i = 0; i < walkable; ++i) bytes[i] = static_cast<uint8_t>(1 + i % 200);
        game->WriteBytes(grid, bytes.data(), bytes.size());
    }
};

TEST_F(TerrainTest, AcceptsGridsFrom8To92PercentWalkable) {
    const std::pair<size_t, bool> cases[] = {{287, false}, {288, true}, {3312, true}, {3313, false}};
    uint64_t grid = kGrids;
    for (const auto& [walkable, accepted] : cases) {
        grid += 0x1000;
        WriteGrid(grid, 3600, walkable);
        WriteHeader(kHeaders, 60, 60, grid);
        TerrainData terrain;
        EXPECT_EQ(TryTerrainAt(*reader, kHeaders, terrain), accepted) << walkable;
        if (!accepted) continue;
        EXPECT_EQ(terrain.width, 60u);
        EXPECT_EQ(terrain.height, 60u);
        EXPECT_EQ(terrain.stride, 60u);
        EXPECT_EQ(terrain.scale, 10.875f);
        ASSERT_EQ(terrain.cells.size(), 3600u);
        EXPECT_EQ(terrain.cells[walkable - 1], 1u);
        EXPECT_EQ(terrain.cells[walkable], 0u);
    }
}

TEST_F(TerrainTest, HeaderSearchOrderAndRejections) {
    TerrainData terrain;
    // 59 x 60 is not a size pair.
    WriteGrid(kGrids, 3540, 1000);
    WriteHeader(kHeaders, 59, 60, kGrids);
    EXPECT_FALSE(TryTerrainAt(*reader, kHeaders, terrain));
    EXPECT_EQ(terrain.width, 0u) << "untouched on failure";

    // The pointer sits below the pair; a first pointer whose sample reads but whose full
    // grid does not is passed over for the next one.
    const uint64_t header = kHeaders + 0x1000;
    const uint64_t cut = kGrids + 0xFFFFFF - 0x5000;  // 16 KiB readable, then the region ends
    game->Write<uint64_t>(header + 0x00, cut);
    game->Write<uint64_t>(header + 0x08, kGrids + 0x100000);
    game->Write<uint32_t>(header + 0x60, 100);
    game->Write<uint32_t>(header + 0x64, 80);
    WriteGrid(kGrids + 0x100000, 8000, 4000);
    ASSERT_TRUE(TryTerrainAt(*reader, header, terrain));
    EXPECT_EQ(terrain.width, 100u);
    EXPECT_EQ(terrain.height, 80u);
    EXPECT_EQ(WalkablePercent(terrain), 50.0f);
    EXPECT_EQ(WalkablePercent(TerrainData{}), 0.0f);
    EXPECT_FALSE(TryTerrainAt(*reader, 0, terrain));
}

TEST_F(TerrainTest, ProbeReportsTheGridReachedFromBelowTheBase) {
    WriteGrid(kGrids, 3600, 1500);  // 41.67 %
    WriteHeader(kHeaders + 0x800, 60, 60, kGrids);
    game->Write<uint64_t>(kHeaders + 0xFFF8, kHeaders + 0x800);  // the last word below the base
    ConsoleCapture console;
    ProbeTerrain(*reader, kHeaders + 0x10000);
    const std::string match =
        "[MATCH] Tim thay TerrainData!\n  Kich thuoc: 60 x 60\n  Ti le di duoc: 41%\n  Tong so o: 3600";
    EXPECT_EQ(console.Out(), "[TerrainProbe] Dang quet cau truc TerrainData quanh 0x210000...\n" + match + "\n");
    EXPECT_EQ(ReportLines(), (Lines{"=== PROBE-TERRAIN base=0x210000 ===", "[MATCH] Tim thay TerrainData!",
                                    "  Kich thuoc: 60 x 60", "  Ti le di duoc: 41%", "  Tong so o: 3600"}));
    // The picture of the grid lies beside the executable; its path is said only to a terminal.
    EXPECT_EQ(console.Err(), "");
    const std::string png = ReadBinaryExeFile("terrain.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x3C\0\0\0\x3C", 8)) << "60 x 60";

    Fake().errorTerminal = true;
    ConsoleCapture atTerminal;
    ProbeTerrain(*reader, kHeaders + 0x10000);
    EXPECT_EQ(atTerminal.Err(), "[TerrainProbe] Anh luoi: " + exeDir.string() + "/terrain.png\n");
}

TEST_F(TerrainTest, ProbeMissesWhenNothingIsNear) {
    const std::string miss = "  [MISS] Khong tim thay cau truc TerrainData trong pham vi quet.";
    // Only the 64 KiB below the base are read (an unreadable stretch there is a miss); a
    // base under 0x10000 reads from 0x10000.
    WriteGrid(kGrids, 3600, 1500);
    WriteHeader(kHeaders + 0x800, 60, 60, kGrids);
    game->AddRegion(0x10000, 0x10000);
    game->Write<uint64_t>(0x1FFF8, kHeaders + 0x800);
    game->AddRegion(0x300000, 0x20000);
    game->Write<uint64_t>(0x310000, kHeaders + 0x800);  // at the base: outside what is read
    struct Case {
        uint64_t base;
        bool found;
    };
    const Case cases[] = {{kHeaders, false}, {0x8000, true}, {0x310000, false}, {0x310008, true}, {0x90000000, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        ConsoleCapture console;
        ProbeTerrain(*reader, c.base);
        const Lines log = ReportLines();
        EXPECT_EQ(log[0], "=== PROBE-TERRAIN base=0x" + HexU64(c.base) + " ===");
        EXPECT_EQ(log[1] == miss, !c.found) << HexU64(c.base);
        if (!c.found) {
            EXPECT_EQ(console.OutLines().back(), miss);
            EXPECT_FALSE(std::filesystem::exists(exeDir / "terrain.png")) << "no grid, no picture";
        }
        std::filesystem::remove(exeDir / "terrain.png");
    }
}

}  // namespace
