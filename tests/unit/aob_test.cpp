/*
 * Runs AobScan against a fake game whose single executable image region is also the
 * PathOfExile.exe module, with signature bytes planted and their wildcards filled by 0xCC. Matches
 * print as "[MATCH] name @ address" on the console, in signature-table order. The report holds a
 * PID header, then the module line, then the same lines. A syntax error reaches only the report, a
 * miss reaches both, and a missing module leaves the console empty.
 */
#include "commands/aob.h"

#include <gtest/gtest.h>

#include "core/byte_pattern.h"
#include "game_fixture.h"

namespace {

constexpr uint64_t kBase = 0x140000000;
constexpr uint64_t kSize = 0x800000;  // two 4 MiB scan chunks

// A pattern's bytes with its wildcards filled by 0xCC.
std::vector<uint8_t> Instance(const char* text) {
    const BytePattern pattern = ParsePattern(text);
    std::vector<uint8_t> bytes = pattern.bytes;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (pattern.wildcard[i]) bytes[i] = 0xCC;
    return bytes;
}

class AobScanTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddRegion(kBase, kSize, kPageExecuteRead, kMemImage);
        game->AddModule("PathOfExile.exe", kBase, kSize);
    }
    void Plant(uint64_t address, const char* text) {
        const auto bytes = Instance(text);
        game->WriteBytes(address, bytes.data(), bytes.size());
    }
};

TEST_F(AobScanTest, ReportsTheLowestMatchOfEachSignatureInTableOrder) {
    Plant(kBase + 0x500000, kAobSignatures[0].pattern);
    Plant(kBase + 0x3FFFFE, kAobSignatures[0].pattern);  // across the chunk seam, and lower
    Plant(kBase + 0x1000, kAobSignatures[1].pattern);
    Plant(kBase + 0x7FFFE8, kAobSignatures[2].pattern);  // ends at the module's last byte

    ConsoleCapture console;
    AobScan(Target());
    // AreaExploration is expected at the same address as InGameStateBase, so its pattern matches
    // inside the bytes planted there. The upper copy at 0x140500000 is never reported.
    const Lines lines = {"  [MATCH] InGameStateBase @ 0x1403FFFFE", "  [MATCH] VolumetricFog @ 0x140001000",
                         "  [MATCH] EntityListRoot @ 0x1407FFFE8", "  [MATCH] AreaExploration @ 0x1403FFFFE"};
    EXPECT_EQ(console.OutLines(), lines);
    Lines log = {"=== AOB SCAN (PID 4242) ===", "  Module: base=0x140000000 size=0x800000"};
    log.insert(log.end(), lines.begin(), lines.end());
    EXPECT_EQ(ReportLines(), log);
}

TEST_F(AobScanTest, MissesAndSyntaxErrors) {
    // "48 8B 0" ends on a lone digit, which ParsePattern rejects, so Broken gets a report line but
    // no console line. Absent parses, but nothing in the module was planted for it, so it misses.
    const NamedSignature table[] = {{"Broken", "48 8B 0"}, {"Absent", "48 8B 05 ? ? ? ? 90"}};
    ConsoleCapture console;
    AobScan(Target());
    AobScan(Target(), table);
    EXPECT_EQ(console.OutLines(), (Lines{"  [MISS]  InGameStateBase (pattern khong khop ban build nay)",
                                         "  [MISS]  VolumetricFog (pattern khong khop ban build nay)",
                                         "  [MISS]  EntityListRoot (pattern khong khop ban build nay)",
                                         "  [MISS]  AreaExploration (pattern khong khop ban build nay)",
                                         "  [MISS]  Absent (pattern khong khop ban build nay)"}));
    const Lines log = ReportLines();
    EXPECT_EQ(log[log.size() - 2], "  Broken: pattern sai cu phap");
}

TEST_F(AobScanTest, NoGameModuleMeansNothingOnTheConsole) {
    // Both lists are emptied so that neither the snapshot nor the enumeration fallback can find
    // the module.
    game->modules.clear();
    game->enumeratedModules.clear();
    ConsoleCapture console;
    AobScan(Target());
    EXPECT_EQ(console.Out(), "");
    EXPECT_EQ(ReportLines(), (Lines{"=== AOB SCAN (PID 4242) ===", "[AOB] Khong tim thay module PathOfExile.exe"}));
}

}  // namespace
