#include "support/chain_feed.h"

#include <gtest/gtest.h>

#include <functional>

#include "commands/bridge.h"
#include "commands/ptrdeep.h"
#include "commands/ptrscan.h"
#include "pointer_test_support.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kNtdll = 0x7FF000000000;
constexpr uint64_t kTarget = 0x20001000;

// A game where each pointer search finds a chain of its own: ptrscan a level-2 chain from
// the game module, ptrdeep a level-1 chain from another module, bridge a chain from a cell
// just above the stat block (its offset wraps).
class ChainFeedTest : public PointerGameTest {
protected:
    void SetUp() override {
        PointerGameTest::SetUp();
        AddGameModule(kModule, 0x100000, 0x10000);
        game->AddModule("ntdll.dll", kNtdll, 0x10000);
        game->AddRegion(kNtdll, 0x10000, kPageReadOnly, kMemImage);
        game->AddRegion(0x20000000, 0x2000);
        game->AddRegion(0x30000000, 0x10000);
        game->Write<uint32_t>(kTarget, 250);
        game->Write<uint32_t>(kTarget + 4, 300);
        Pointer(0x30000000, kTarget - 0x20);
        Pointer(kModule + 0x200, 0x30000000 - 0x30);
        Pointer(kModule + 0x300, kTarget + 4);
        Pointer(kNtdll + 0x40, kTarget - 0x8);
    }

    // What a run printed and logged (standard error as a terminal shows it: the progress of
    // the searches' passes leaves nothing there).
    struct Said {
        Lines log, out, err;
        friend bool operator==(const Said&, const Said&) = default;
    };
    Said RunSearch(const std::function<void(const GameTarget&)>& search) {
        ClearReport();
        ConsoleCapture console;
        search(Target());
        return {ReportLines(), console.OutLines(), console.ShownErrLines()};
    }

    // The file time of chains.txt: it changes whenever the list is written again.
    std::filesystem::file_time_type ListWritten() const {
        return std::filesystem::last_write_time(exeDir / kChainFileName);
    }
};

const struct {
    const char* name;
    std::function<void(const GameTarget&)> run;
    const char* chain;  // the chain it finds
} kSearches[] = {
    {"ptrscan", [](const GameTarget& game) { PtrScan(game, kTarget); }, "PathOfExile.exe+0x200 +0x30 +0x20"},
    {"ptrdeep", [](const GameTarget& game) { PtrDeep(game, kTarget, 0x2000, 6); }, "ntdll.dll+0x40 +0x8"},
    {"bridge", [](const GameTarget& game) { BridgeSearch(game, kTarget); },
     "PathOfExile.exe+0x300 +0xFFFFFFFFFFFFFFFC"},
};

TEST_F(ChainFeedTest, EachSearchAddsItsChainAfterTheLinesAlreadyThereAndOnlyOnce) {
    // The list holds a chain of another module and, already, the one ptrscan finds.
    Lines list = {"Other.dll+0x10 +0x8", kSearches[0].chain};
    WriteExeFile("chains.txt", "Other.dll+0x10 +0x8\n" + std::string(kSearches[0].chain) + "\n");
    for (const auto& search : kSearches) {
        SCOPED_TRACE(search.name);
        RunSearch(search.run);
        if (list.back() != search.chain) list.push_back(search.chain);
        EXPECT_EQ(ChainFileLines(), list);
    }
    const std::vector<uint64_t> ends = ChainFileEnds();
    EXPECT_EQ(ends, (std::vector<uint64_t>{0, kTarget, kTarget, kTarget})) << "every found chain leads to the target";

    // Found again: nothing is added and the list is not written again.
    const auto written = ListWritten();
    for (const auto& search : kSearches) {
        SCOPED_TRACE(search.name);
        RunSearch(search.run);
        EXPECT_EQ(ChainFileLines(), list);
        EXPECT_EQ(ListWritten(), written);
        EXPECT_FALSE(std::filesystem::exists(exeDir / "chains.txt.tmp"));
    }
}

TEST_F(ChainFeedTest, AListThatCannotBeWrittenChangesNothingASearchSays) {
    for (const auto& search : kSearches) {
        SCOPED_TRACE(search.name);
        std::filesystem::remove(exeDir / kChainFileName);
        std::filesystem::create_directory(exeDir / "chains.txt.tmp");  // in the way of the new list
        const Said failed = RunSearch(search.run);
        EXPECT_FALSE(std::filesystem::exists(exeDir / kChainFileName));

        Fake().errorTerminal = true;
        const Said atTerminal = RunSearch(search.run);
        Fake().errorTerminal = false;
        EXPECT_EQ(atTerminal.log, failed.log);
        EXPECT_EQ(atTerminal.out, failed.out);
        EXPECT_EQ(atTerminal.err, Lines{"[WARN] Khong ghi duoc " + exeDir.string() + "/chains.txt (loi 2)"});

        std::filesystem::remove(exeDir / "chains.txt.tmp");
        EXPECT_EQ(RunSearch(search.run), failed);
        EXPECT_EQ(ChainFileLines(), Lines{search.chain});
        Fake().errorTerminal = true;
        EXPECT_EQ(RunSearch(search.run), failed) << "nothing to say at a terminal when the list is written";
        Fake().errorTerminal = false;
    }
}

TEST_F(ChainFeedTest, AChainLongerThanAListLineHoldsIsLeftOut) {
    ChainFeed feed;
    feed.Add({"PathOfExile.exe", 0x10, std::vector<uint64_t>(kMaxChainOffsets + 1, 0x8)});
    feed.Add({"PathOfExile.exe", 0x18, std::vector<uint64_t>(kMaxChainOffsets, 0x8)});
    feed.Finish();
    const Lines lines = ChainFileLines();
    ASSERT_EQ(lines.size(), 1u);
    ModuleChain chain;
    ASSERT_TRUE(ParseChain(lines[0], chain));
    EXPECT_EQ(chain.rva, 0x18u);
}

}  // namespace
