/*
 * Checks the pattern grammar, the in-buffer search FindPattern, chunked module scans, RIP-relative
 * target resolution and case-insensitive module lookup. ParsePattern yields parallel bytes and
 * wildcard vectors. Scans and lookups run through a FakeReader or ModulesOf over the fake process
 * added as pid 77.
 */
#include "core/byte_pattern.h"

#include <gtest/gtest.h>

#include "core/hex.h"
#include "fake/test_support.h"

namespace {

struct PatternCase {
    const char* text;
    std::vector<int> expected;  // byte values, -1 for a wildcard; empty = rejected
};

TEST(ParsePattern, Grammar) {
    const PatternCase cases[] = {
        {"48 8B 05 ? ? ? ?", {0x48, 0x8B, 0x05, -1, -1, -1, -1}},
        {"48 8b 05 ? ? ? ?", {0x48, 0x8B, 0x05, -1, -1, -1, -1}},
        {"48  8B\t05", {0x48, 0x8B, 0x05}},
        {"488B05", {0x48, 0x8B, 0x05}},
        {"??", {-1, -1}},
        {"? 48", {-1, 0x48}},
        {"4G", {}},
        {"4 8", {}},
        {"48 8", {}},
        {"", {}},
        {" \t ", {}},
        {"48,8B", {}},
    };
    for (const PatternCase& c : cases) {
        const BytePattern p = ParsePattern(c.text);
        std::vector<int> got;
        for (size_t i = 0; i < p.size(); ++i) got.push_back(p.wildcard[i] ? -1 : p.bytes[i]);
        EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
        EXPECT_EQ(p.IsValid(), !c.expected.empty()) << c.text;
    }
}

// "48 8B 05" occurs at 3 and 6, and the first one wins. "? 8B" lands on 3 because 8B sits at index
// 4. "? ? 11" shows that a leading wildcard can match at index 0. A buffer shorter than the
// pattern, a null buffer or an empty pattern give -1.
TEST(FindPattern, FirstMatchAndWildcardStart) {
    const uint8_t data[] = {0x00, 0x48, 0x11, 0x48, 0x8B, 0x05, 0x48, 0x8B, 0x05};
    EXPECT_EQ(FindPattern(data, sizeof data, ParsePattern("48 8B 05")), 3);
    EXPECT_EQ(FindPattern(data, sizeof data, ParsePattern("? 8B")), 3);
    EXPECT_EQ(FindPattern(data, sizeof data, ParsePattern("? ? 11")), 0);
    EXPECT_EQ(FindPattern(data, sizeof data, ParsePattern("05 99")), -1);
    EXPECT_EQ(FindPattern(data, 2, ParsePattern("00 48 11")), -1);
    EXPECT_EQ(FindPattern(nullptr, 9, ParsePattern("00")), -1);
    EXPECT_EQ(FindPattern(data, sizeof data, BytePattern{}), -1);
}

class ModuleScanTest : public FakeMachineTest {
protected:
    FakeProcess* game = nullptr;
    void SetUp() override {
        FakeMachineTest::SetUp();
        game = &Fake().AddProcess(77, "PathOfExile.exe");
    }
};

TEST_F(ModuleScanTest, PatternAcrossTheChunkBorderIsFoundOnce) {
    const uint64_t base = 0x140000000;
    const ModuleInfo module{"PathOfExile.exe", base, 0x800000, ""};
    game->AddRegion(base, module.size, kPageExecuteRead, kMemImage);
    std::vector<uint8_t> bytes(23);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    // The 23 bytes start two below the 4 MiB chunk border and so straddle it. The single expected
    // hit means the overlap between chunks does not report the match twice.
    game->WriteBytes(base + 0x400000 - 2, bytes.data(), bytes.size());
    std::string text;
    for (uint8_t b : bytes) text += HexU64(b) + " ";
    FakeReader reader(*game);
    const auto hits = ScanModule(reader, module, ParsePattern(text), kModuleScanChunk, 10);
    EXPECT_EQ(hits, (std::vector<uint64_t>{base + 0x400000 - 2}));
}

TEST_F(ModuleScanTest, OverlappingMatchesAscendAndUnreadableChunksAreSkipped) {
    const uint64_t base = 0x140000000;
    const ModuleInfo module{"PathOfExile.exe", base, 0x3000, ""};
    game->AddRegion(base, module.size, kPageReadWrite, kMemImage);
    const uint8_t run[] = {0x90, 0x90, 0x90};
    // The three-byte run holds "90 90" at both 0x10 and 0x11, so overlapping matches are all
    // reported, in ascending order.
    game->WriteBytes(base + 0x10, run, sizeof run);
    game->WriteBytes(base + 0x2100, run, 2);
    FakeReader reader(*game);
    EXPECT_EQ(ScanModule(reader, module, ParsePattern("90 90"), 0x1000, 10),
              (std::vector<uint64_t>{base + 0x10, base + 0x11, base + 0x2100}));
    EXPECT_EQ(ScanModuleFirst(reader, module, ParsePattern("90 90"), 0x1000), base + 0x10);
    // With the first 0x1000 chunk unreadable, the scan skips that chunk instead of failing, and
    // the first match becomes 0x2100.
    game->MakeUnreadable(base, 0x1000);
    EXPECT_EQ(ScanModuleFirst(reader, module, ParsePattern("90 90"), 0x1000), base + 0x2100);
    EXPECT_TRUE(ScanModule(reader, module, ParsePattern("90 90"), 0x1000, 0).empty());
    EXPECT_TRUE(ScanModule(reader, ModuleInfo{}, ParsePattern("90 90"), 0x1000, 5).empty());
}

TEST_F(ModuleScanTest, RipRelativeTarget) {
    game->AddRegion(0x140000000, 0x1000);
    const uint8_t backwards[] = {0xFC, 0xFF, 0xFF, 0xFF};
    game->WriteBytes(0x140000103, backwards, 4);
    game->Write<int32_t>(0x140000203, 0x1000);
    FakeReader reader(*game);
    // The displacement sits 3 bytes in, and the target is address + 3 + 4 + displacement. So
    // 0x140000100 + 7 − 4 = 0x140000103, and 0x140000200 + 7 + 0x1000 = 0x140001207. Address 0, or
    // one outside the region, gives 0.
    EXPECT_EQ(ResolveRipRelative(reader, 0x140000100, 3), 0x140000103u);
    EXPECT_EQ(ResolveRipRelative(reader, 0x140000200, 3), 0x140001207u);
    EXPECT_EQ(ResolveRipRelative(reader, 0, 3), 0u);
    EXPECT_EQ(ResolveRipRelative(reader, 0x150000000, 3), 0u);
}

TEST_F(ModuleScanTest, FindModuleIgnoresCaseAndFallsBackToEnumeration) {
    game->AddModule("ntdll.dll", 0x7FF800000000, 0x200000);
    game->AddModule("pathofexile.exe", 0x140000000, 0x5000000);
    ModuleInfo info;
    ASSERT_TRUE(ModulesOf(*game).Find("PathOfExile.exe", info));
    EXPECT_EQ(info.name, "pathofexile.exe");
    EXPECT_EQ(info.base, 0x140000000u);
    EXPECT_EQ(info.size, 0x5000000u);

    // While the snapshot fails, lookup answers from the enumerated module list instead.
    game->snapshotFails = true;
    game->enumeratedModules = {{"PathOfExile.exe", 0x150000000, 0x1000, ""}};
    ASSERT_TRUE(ModulesOf(*game).Find("PathOfExile.exe", info));
    EXPECT_EQ(info.base, 0x150000000u);

    // A name found in the snapshot with a zero size is an answer: no fallback.
    game->snapshotFails = false;
    game->modules = {{"PathOfExile.exe", 0x140000000, 0, ""}};
    EXPECT_FALSE(ModulesOf(*game).Find("PathOfExile.exe", info));
    EXPECT_EQ(info.size, 0u);
    game->modules.clear();
    game->enumerationFails = true;
    EXPECT_FALSE(ModulesOf(*game).Find("PathOfExile.exe", info));
}

}  // namespace
