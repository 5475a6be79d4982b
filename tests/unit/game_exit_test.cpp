// The game exits while a command reads it: from some read on, every read fails. Each
// command ends as it does over memory it cannot read, with its usual lines for what it found
// before and whole files; a full scan keeps exactly what it read before the exit, in order.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/bridge.h"
#include "commands/entscan.h"
#include "commands/findplayer.h"
#include "commands/label_registry.h"
#include "commands/probe_pools.h"
#include "commands/ptrdeep.h"
#include "commands/ptrscan.h"
#include "commands/scan_float.h"
#include "commands/scan_hp.h"
#include "fake/text_lines.h"
#include "labels/label_resolution.h"
#include "labels/offsets_file.h"
#include "pointer_test_support.h"
#include "support/exe_paths.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kHeap = 0x20000000;
constexpr uint64_t kLife = kHeap + 0x180010;  // also a stat block {life, max, max}
constexpr uint32_t kLifeValue = 1426;

class GameExitTest : public PointerGameTest {
protected:
    void SetUp() override {
        PointerGameTest::SetUp();
        AddGameModule(kModule, 0x100000, 0x10000);
        game->AddRegion(kHeap, 0x300000);  // three chunks
        for (uint64_t at : {kHeap + 0x10, kHeap + 0x100010, kLife, kLife + 4, kLife + 8, kHeap + 0x280000})
            game->Write<uint32_t>(at, kLifeValue);
        for (uint64_t at : {kHeap + 0x20, kHeap + 0x100020, kHeap + 0x280020}) game->Write<float>(at, 12.5f);
        Pointer(kModule + 0x100, kLife - 0x10);
        Pointer(kHeap + 0x200000, kLife - 0x3D8);
        Pointer(kHeap + 0x280100, kHeap + 0x200000 - 0x20);
    }

    // Runs `command` with the game gone after `reads` reads; the report lines of the run.
    Lines RunUntilExit(const std::function<void()>& command, int64_t reads) {
        ClearReport();
        game->readsBeforeExit = reads;
        ConsoleCapture console;
        command();
        game->readsBeforeExit = -1;
        return CommandLines();
    }

    // How many reads `command` makes when the game stays.
    uint64_t ReadsOf(const std::function<void()>& command) {
        const uint64_t before = game->readCalls;
        RunUntilExit(command, -1);
        return game->readCalls - before;
    }
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Whether every line of `part` is a line of `whole`, in the same order. Sweeps read chunks
// on two threads, so a chunk read just before the exit may follow one that came too late.
bool LinesInOrder(const std::string& whole, const std::string& part) {
    const Lines all = SplitLines(whole);
    size_t at = 0;
    for (const std::string& line : SplitLines(part)) {
        while (at < all.size() && all[at] != line) ++at;
        if (at++ == all.size()) return false;
    }
    return true;
}

TEST_F(GameExitTest, AFullScanKeepsWhatItReadBeforeTheExit) {
    const struct {
        const char* name;
        std::function<void()> run;
        const char* file;
        const char* last;
    } scans[] = {
        {"scan-hp", [&] { ScanHp(*reader, kLifeValue, "", ""); }, "hp_candidates.txt", "[SCAN DONE]"},
        {"findplayer", [&] { FindPlayer(*reader, kLifeValue, "", -1); }, "player_candidates.txt", "[FINDPLAYER DONE]"},
        {"scan-float", [&] { ScanFloat(*reader, "init2", "10000", "7FFFFFFF0000"); }, "float_candidates.txt",
         "[SCAN-FLOAT DONE]"},
    };
    for (const auto& scan : scans) {
        const uint64_t reads = ReadsOf(scan.run);
        const std::string whole = ReadExeFile(scan.file);
        ASSERT_FALSE(whole.empty()) << scan.name;
        for (int64_t k = 0; k <= static_cast<int64_t>(reads); ++k) {
            const Lines log = RunUntilExit(scan.run, k);
            const std::string found = ReadExeFile(scan.file);
            EXPECT_TRUE(LinesInOrder(whole, found)) << scan.name << " after " << k << " reads:\n" << found;
            EXPECT_EQ(log.back(), scan.last) << scan.name << " after " << k << " reads";
        }
    }
}

TEST_F(GameExitTest, PointerSearchesAndProbesEndWithTheirLastLine) {
    const struct {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> lastLines;  // the starts of the lines a run may end with
    } commands[] = {
        {"ptrscan",
         [&] { PtrScan(Target(), kLife); },
         {"[PTRSCAN DONE]", "[ERROR] Khong doc duoc target - game da thoat/relog? Chay lai scan-hp."}},
        {"ptrdeep",
         [&] { PtrDeep(Target(), kLife, 0x2000, 6); },
         {"[PTRDEEP DONE] Het 6 tang", "  Static nam trong module ", "[ERROR] target khong con hop le"}},
        {"bridge",
         [&] { BridgeSearch(Target(), kLife); },
         {"[BRIDGE DONE] Khong tim thay bridge trong 4 pass.",
          "  Da ghi chuoi offset vao: ", "[ERROR] Khong doc duoc target (game da doi session?)."}},
        {"entscan",
         [&] { EntScan(*reader, kLife); },
         {"[ENTSCAN DONE]", "[ERROR] Stat block khong con hop le (game relog?) - chay lai findplayer."}},
        {"probe-pools", [&] { ProbePools(*reader, kLife, 828, 8, 138, 30, false); }, {"[POOLS DONE]"}},
    };
    for (const auto& command : commands) {
        const int64_t reads = static_cast<int64_t>(ReadsOf(command.run));
        for (int64_t k : {int64_t{0}, int64_t{1}, int64_t{2}, reads / 3, reads / 2, reads - 1}) {
            const Lines log = RunUntilExit(command.run, k);
            ASSERT_FALSE(log.empty()) << command.name;
            bool known = false;
            for (const std::string& last : command.lastLines) known = known || StartsWith(log.back(), last);
            EXPECT_TRUE(known) << command.name << " after " << k << " reads ended with: " << log.back();
        }
    }
}

// The heap fallback of the label registry counts the reads that failed and still records
// its hit, so the live label file lists every candidate tried.
TEST_F(GameExitTest, TheHeapFallbackRecordsItsHitWhenTheGameGoes) {
    vitals_fingerprint::Expected expected;
    expected.maxEs = 2416;
    OffsetsFile offsets;
    const ModuleInfo module{"PathOfExile.exe", kModule, 0x100000, ""};
    LiveLabelReport report;
    const uint64_t reads = ReadsOf([&] { ResolveLabels(*reader, offsets, module, report, &expected); });
    for (int64_t k : {int64_t{0}, static_cast<int64_t>(reads / 2)}) {
        RunUntilExit([&] { ResolveLabels(*reader, offsets, module, report, &expected); }, k);
        ASSERT_EQ(report.hits.size(), 2u);
        EXPECT_EQ(report.hits[0].kind, "compiled_ingame_aob");
        EXPECT_EQ(report.hits[1].kind, "heap_fingerprint");
        EXPECT_GT(report.hits[1].chunk_reads_fail, 0u) << k;
        EXPECT_FALSE(report.hits[1].life_matched);
        EXPECT_TRUE(WriteLiveLabelFile(report, ExeFilePathUtf8("live.json")));
    }
}

}  // namespace
