/*
 * Drives LabelRegistry against the StateGameTest fake game and checks its console lines, its
 * report log and the live_label_<build>.json it writes. Candidate routes to the in-game state come
 * from the offsets file (static roots and AOB patterns), the compiled-in signature and a heap
 * fingerprint sweep. A route that reaches a valid state labels InGameState and the offsets that
 * hang from it, while the heap sweep alone labels only the life pools. Expected supplies the pool
 * maxima to match, and the offsets file is either offsets_<build>.toml or offsets.toml.
 */
#include "commands/label_registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/dispatch.h"
#include "labels/label_resolution.h"
#include "state_game_fixture.h"
#include "support/exe_paths.h"

namespace {

using vitals_fingerprint::Expected;

// Both lie inside the module that starts at 0x140000000, at rva 0x8000 and 0x1000.
constexpr uint64_t kCell = 0x140000000 + 0x8000;
constexpr uint64_t kCode = 0x140000000 + 0x1000;
// Build id of the fake module, used in the names of the offsets file and the JSON file.
const char* const kId = "65A1B2C3";

// A game whose in-game state hangs from a static cell that the compiled-in signature loads.
class LabelRegistryTest : public StateGameTest {
protected:
    // Makes the static cell at rva 0x8000 point at the in-game state, so both static root 0x8000
    // and the signature can reach it.
    void LinkCell() { game->Write<uint64_t>(kCell, kState); }
    void PlaceSignature() {
        // The four bytes at offset 3 hold the distance from kCode+7, the end of the first seven
        // bytes, to kCell. The signature therefore resolves to rva 0x8000, and the JSON reports
        // the match at kCode.
        const int32_t displacement = static_cast<int32_t>(kCell - (kCode + 7));
        uint8_t code[22] = {0x48, 0x8B, 0x05, 0, 0, 0, 0, 0x48, 0x8B, 0x40, 0x38,
                            0x48, 0x8B, 0x88, 0, 0, 0, 0, 0x48, 0x85, 0xC9, 0x74};
        std::memcpy(code + 3, &displacement, 4);
        game->WriteBytes(kCode, code, sizeof code);
    }
    std::string File(const std::string& name) const { return ExeFilePathUtf8(name); }
    // Runs the command under console capture, fails the test if anything reaches stderr, and
    // optionally hands back the report log lines.
    std::vector<std::string> Run(const Expected& expected, std::vector<std::string>* log = nullptr) {
        ConsoleCapture console;
        LabelRegistry(Target(), expected);
        if (log) *log = ReportLines();
        EXPECT_EQ(console.Err(), "");
        return console.OutLines();
    }
};

// The seven labels one hit produces, in order. Only the InGameState line depends on how the state
// was reached.
std::vector<std::string> LabelGroup(const std::string& kind, const std::string& rva) {
    return {
        "  target=LocalPlayer kind=relative_offset rva=0x10 evidence=InGameState+0x10 + LifeFingerprint",
        "  target=EnergyShield kind=relative_offset rva=0xC evidence=LifeComponent ES pair",
        "  target=Ward kind=relative_offset rva=0x20 evidence=LifeComponent Ward pair",
        "  target=Mana kind=relative_offset rva=0x420 evidence=LifeComponent Mana pair",
        "  target=Spirit kind=relative_offset rva=0x44C evidence=LifeComponent Spirit pair",
        "  target=EntityMap kind=relative_offset rva=0x3E8 evidence=InGameState+0x3E8 ResolveEntityMap",
        "  target=InGameState kind=" + kind + " rva=" + rva +
            " evidence=LifeFingerprint CI+ES+Ward+Mana+Spirit+ResolveEntityMap",
    };
}

TEST_F(LabelRegistryTest, StaticRootAndSignatureEachLabelTheState) {
    LinkCell();
    PlaceSignature();
    // The build-specific file names static root 1 at rva 0x8000 and a stamp equal to kId, so the
    // log shows match=Match.
    WriteExeFile(std::string("offsets_") + kId + ".toml",
                 "static_root_1 = 0x8000\nbuild_time_date_stamp = 0x65A1B2C3\n");
    std::vector<std::string> log;
    const auto out = Run(ExpectedFor(layout), &log);

    const std::string json = File(std::string("live_label_") + kId + ".json");
    // Both routes reach the same cell, giving two hits of seven labels each (14), with the static
    // root first.
    std::vector<std::string> labels = LabelGroup("static_root", "0x8000");
    const auto second = LabelGroup("compiled_ingame_aob", "0x8000");
    labels.insert(labels.end(), second.begin(), second.end());
    std::vector<std::string> expectedOut = {"[LABEL] hits=2 labels=14 -> " + json};
    expectedOut.insert(expectedOut.end(), labels.begin(), labels.end());
    EXPECT_EQ(out, expectedOut);

    std::vector<std::string> expectedLog = {
        "=== LABEL-REGISTRY (PID 41) ===",
        "[LABEL] fingerprint HP=1 ES=2416 Ward=826 Mana=828 Spirit=8/138",
        "[LABEL] build=65A1B2C3 toml=" + File("offsets_65A1B2C3.toml") + " match=Match",
        "[LABEL] hits=2 labels=14 json=" + json,
    };
    expectedLog.insert(expectedLog.end(), labels.begin(), labels.end());
    EXPECT_EQ(log, expectedLog);

    const std::string text = ReadExeFile(std::string("live_label_") + kId + ".json");
    EXPECT_NE(text.find("  \"build_id\": \"65A1B2C3\",\n  \"build_match\": \"Match\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"entity_map_offset\": \"0x3E8\",\n"), std::string::npos);
    EXPECT_NE(text.find("      \"match_va\": \"0x140001000\",\n"), std::string::npos);
    EXPECT_NE(text.find("      \"life_describe\": \"life HP=1/1 ES=2416/2416@+12 Ward=826/826@+32 "
                        "Mana=828/828@+1056 Spirit=8/138@+1100 no-ecs\"\n"),
              std::string::npos);
    // With a static route resolved, the JSON holds no heap_fingerprint candidate.
    EXPECT_EQ(text.find("heap_fingerprint"), std::string::npos);
    // index 1 comes from the _1 suffix of static_root_1.
    EXPECT_NE(text.find("      \"target\": \"InGameState\",\n      \"kind\": \"static_root\",\n"
                        "      \"index\": 1,\n      \"rva\": \"0x8000\",\n"),
              std::string::npos);
}

TEST_F(LabelRegistryTest, DispatchedWithItsOptions) {
    WriteExeFile("offsets.toml", "");
    ConsoleCapture console;
    // --es and --hp become expected maxima. Pools not given stay 0 in the fingerprint line.
    RunCommand(Target(), ParseCommand({"ostrake.exe", "label-registry", "--es", "2416", "--hp", "1"}));
    const std::vector<std::string> log = ReportLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "[LABEL] fingerprint HP=1 ES=2416 Ward=0 Mana=0 Spirit=0/0");
}

TEST_F(LabelRegistryTest, BridgeFileLeavesTheCompiledSignature) {
    LinkCell();
    PlaceSignature();
    // A bridge-form offsets.toml yields match=NoRecord and supplies no static root, so only the
    // compiled signature is tried (hits=1, index 0).
    WriteExeFile("offsets.toml", "# bridge\n[player_stats]\nplayer_addr = 0x20004000\nstatic_rva = 0x8000\n");
    std::vector<std::string> log;
    const auto out = Run(Expected{}, &log);  // no pool maxima: nothing can be labelled
    const std::string json = File(std::string("live_label_") + kId + ".json");
    // The console gets a short failure line, and the log gets a longer one.
    EXPECT_EQ(out, (std::vector<std::string>{"[LABEL] hits=1 labels=0 -> " + json,
                                             "[LABEL] Khong gan duoc target (fingerprint chua khop)."}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "=== LABEL-REGISTRY (PID 41) ===",
                       "[LABEL] build=65A1B2C3 toml=" + File("offsets.toml") + " match=NoRecord",
                       "[LABEL] hits=1 labels=0 json=" + json,
                       "[LABEL] Khong gan duoc target \u2014 fingerprint CI+ES+Ward chua khop heap/static",
                   }));
    const std::string text = ReadExeFile(std::string("live_label_") + kId + ".json");
    // The candidate still resolves fully: readable, valid, player found and entity map found at
    // 64/3. Only the labelling fails.
    EXPECT_NE(text.find("      \"kind\": \"compiled_ingame_aob\",\n      \"index\": 0,\n      \"rva\": \"0x8000\",\n"
                        "      \"heap_ptr\": \"0x20001000\",\n      \"readable\": true,\n"
                        "      \"valid_ingame\": true,\n      \"player_resolved\": true,\n"
                        "      \"entity_map_resolved\": true,\n      \"entity_map_cap\": 64,\n"
                        "      \"entity_map_count\": 3,\n"),
              std::string::npos);
    EXPECT_NE(text.find("    \"max_hp\": 1,\n    \"max_es\": 0,\n"), std::string::npos);
    // An empty labels array is still written.
    EXPECT_NE(text.find("  \"labels\": [\n  ]\n}\n"), std::string::npos);
}

TEST_F(LabelRegistryTest, EntityMapLabelShowsWhereTheMapWasFound) {
    LinkCell();
    // The map pointer moves from +0x3E8 to +0x18, and both the label and entity_map_offset follow
    // it. No signature is placed, so there is one hit: a header line plus seven labels, with
    // EntityMap at index 6.
    game->Write<uint64_t>(kState + 0x3E8, 0);
    game->Write<uint64_t>(kState + 0x18, kMap);
    WriteExeFile("offsets.toml", "static_root_1 = 0x8000\n");
    const auto out = Run(ExpectedFor(layout));
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[6], "  target=EntityMap kind=relative_offset rva=0x18 evidence=InGameState+0x18 ResolveEntityMap");
    const std::string text = ReadExeFile(std::string("live_label_") + kId + ".json");
    EXPECT_NE(text.find("  \"entity_map_offset\": \"0x18\",\n"), std::string::npos);
}

TEST_F(LabelRegistryTest, HeapFallbackWithoutStaticRoute) {
    // Root 0x9000 holds no pointer and no signature is placed. The first pattern keeps its quotes
    // and the second is unquoted.
    WriteExeFile("offsets.toml", "static_root_1 = 0x9000\naob_pattern_1 = \"48 8B\"\naob_pattern_2 = 90 90 90\n");
    // Five candidates, but only the heap fingerprint labels anything, and only the four pools,
    // each marked as found without a static root.
    const auto out = Run(ExpectedFor(layout));
    const std::string json = File(std::string("live_label_") + kId + ".json");
    EXPECT_EQ(out,
              (std::vector<std::string>{
                  "[LABEL] hits=5 labels=4 -> " + json,
                  "  target=EnergyShield kind=relative_offset rva=0xC evidence=HeapFingerprint ES (no static root)",
                  "  target=Ward kind=relative_offset rva=0x20 evidence=HeapFingerprint Ward (no static root)",
                  "  target=Mana kind=relative_offset rva=0x420 evidence=HeapFingerprint Mana (no static root)",
                  "  target=Spirit kind=relative_offset rva=0x44C evidence=HeapFingerprint Spirit (no static root)",
              }));
    const std::string text = ReadExeFile(std::string("live_label_") + kId + ".json");
    size_t at = 0;
    // Candidates appear in this order in the JSON; each search starts just past the previous
    // match.
    for (const char* kind : {"static_root", "aob_pattern", "aob_pattern", "compiled_ingame_aob", "heap_fingerprint"}) {
        at = text.find(std::string("\"kind\": \"") + kind + "\"", at);
        ASSERT_NE(at, std::string::npos) << kind;
        ++at;
    }
    // A pattern that matched nothing reports match_va 0x0, and the first pattern's quotes survive
    // in escaped form.
    EXPECT_NE(
        text.find("      \"pattern\": \"\\\"48 8B\\\"\",\n      \"rip_offset\": 3,\n      \"match_va\": \"0x0\",\n"),
        std::string::npos);
    EXPECT_NE(text.find("      \"heap_ptr\": \"0x200043D8\",\n      \"readable\": true,\n"), std::string::npos);
}

TEST_F(LabelRegistryTest, NoMatchAnywhereShowsTheSweep) {
    WriteExeFile("offsets.toml", "");
    Expected expected = ExpectedFor(layout);
    // An ES maximum of 999 matches nothing, so no route labels anything. The console and the log
    // both end with the heap sweep's summary line.
    expected.maxEs = 999;
    std::vector<std::string> log;
    const auto out = Run(expected, &log);
    const std::string heapLine = "  heap_fp es_dwords=0 chunk_fail=0 life=";
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "[LABEL] Khong gan duoc target (fingerprint chua khop).");
    EXPECT_EQ(out[2], heapLine);
    EXPECT_EQ(log.back(), heapLine);
}

TEST_F(LabelRegistryTest, EarlyEndsLeaveOneLogLineAndNoFile) {
    WriteExeFile("offsets.toml", "");
    std::vector<std::string> log;
    // Each step breaks one more stage and the breaks pile up, so every later step fails at a stage
    // the run checks earlier. The order is module lookup, then finding the exe on disk, then
    // reading its header, then loading the offsets file.
    struct Step {
        std::function<void()> breakIt;
        std::string line;
    };
    const Step steps[] = {
        {[&] {
             // A stale JSON file is planted first, and every early end must leave it untouched.
             WriteExeFile(std::string("live_label_") + kId + ".json", "old");
             std::filesystem::remove(exeDir / "offsets.toml");
         },
         "[LABEL] Khong nap duoc offsets_65A1B2C3.toml / offsets.toml"},
        {[&] { std::ofstream(exeDir / "installed.exe") << "not a PE file"; },
         "[LABEL] Fingerprint that bai: DOS header khong hop le (magic != 'MZ')"},
        {[&] { Fake().hostPaths.clear(); }, "[LABEL] Khong dinh vi PathOfExile.exe tren dia"},
        {[&] {
             game->modules.clear();
             game->enumeratedModules.clear();
         },
         "[LABEL] Khong tim thay module PathOfExile.exe"},
    };
    for (const Step& step : steps) {
        step.breakIt();
        // The report log is removed so that each run's log holds only that run's lines.
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        EXPECT_TRUE(Run(Expected{}, &log).empty());
        EXPECT_EQ(log, (std::vector<std::string>{"=== LABEL-REGISTRY (PID 41) ===", step.line}));
        EXPECT_EQ(ReadExeFile(std::string("live_label_") + kId + ".json"), "old");
    }
}

TEST_F(LabelRegistryTest, SteamModuleNameAndUnwritableFile) {
    // The Steam module name is also accepted, so the run gets past module lookup.
    game->modules = {{"PathOfExileSteam.exe", kModule, 0x10000, ""}};
    game->enumeratedModules = game->modules;
    WriteExeFile("offsets.toml", "");
    const std::string json = File(std::string("live_label_") + kId + ".json");
    // A directory at the JSON path makes the write fail, which shows up as the third log line with
    // nothing on the console.
    std::filesystem::create_directories(exeDir / (std::string("live_label_") + kId + ".json"));
    std::vector<std::string> log;
    EXPECT_TRUE(Run(Expected{}, &log).empty());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "[LABEL] Khong ghi duoc " + json);
}

}  // namespace
