// The game goes away while a command this tool added reads it: from some read on, every read
// fails. Each such command fails (exit 1, one line on standard error, its closing line) and
// writes or replaces nothing, whichever read was the last; run whole, it does what it does.
// A read that fails in a game that still runs (memory the game freed) is no such failure.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/chains.h"
#include "commands/classes.h"
#include "commands/ptrmap.h"
#include "commands/struct.h"
#include "core/files.h"
#include "core/game_loss_watch.h"
#include "pointer_test_support.h"
#include "rtti_fixture.h"
#include "support/exe_paths.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kHeap = 0x20000000;
constexpr uint64_t kHeapSize = 0x300000;  // three sweep chunks
constexpr uint64_t kHero = kHeap + 0x100;
constexpr uint64_t kLife = kHero + 0x28;

// A process that is ending: its memory no longer reads, and for a moment it still says it
// runs.
class EndingReader final : public IMemoryReader {
public:
    explicit EndingReader(IMemoryReader& inner) : under(inner) { pid = inner.pid; }
    const char* Name() const override { return "Ending"; }
    bool Attach(uint32_t) override { return true; }
    void Detach() override {}
    bool Read(uint64_t address, void* buffer, size_t size) override { return under.Read(address, buffer, size); }
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return under.ForEachReadableRegion(visit); }
    bool QueryRegion(uint64_t address, RegionInfo& out) override { return under.QueryRegion(address, out); }
    bool ProcessEnded() override { return false; }

private:
    IMemoryReader& under;
};

// The watch over a game whose reads end after a given count; its image starts at 0x10000.
TEST(GameLossWatchTest, AFailedReadIsALossOnlyWhenTheGameHasEnded) {
    FakeProcess game;
    game.pid = 7;
    game.AddRegion(0x10000, 0x2000);
    game.MakeUnreadable(0x11000, 0x1000);  // memory the game freed
    FakeReader fake(game);
    EndingReader ending(fake);
    uint8_t bytes[8];
    const struct {
        const char* what;
        IMemoryReader& reader;
        int64_t readsBeforeExit;  // -1: the game runs on
        std::vector<uint64_t> reads;
        bool lost;
    } cases[] = {
        {"every read read, the game runs", fake, -1, {0x10000, 0x10008}, false},
        {"freed memory in a running game", fake, -1, {0x10000, 0x11000, 0x10008}, false},
        {"every read read, then the game ended", fake, 2, {0x10000, 0x10008}, false},
        {"a read failed after the game ended", fake, 1, {0x10000, 0x10008}, true},
        {"nothing read before the game ended", fake, 0, {}, true},
        {"nothing read, the game runs", fake, -1, {}, false},
        {"a read failed, the game ending says it runs", ending, 1, {0x10000, 0x10008}, true},
        {"freed memory, the game says it runs", ending, -1, {0x10000, 0x11000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game.readsBeforeExit = c.readsBeforeExit;
        GameLossWatch watch(c.reader, 0x10000);
        EXPECT_EQ(watch.pid, 7u);
        for (uint64_t address : c.reads) watch.Read(address, bytes, sizeof bytes);
        EXPECT_EQ(watch.Lost(), c.lost);
        if (c.lost && &c.reader == &fake) {
            // Gone: reads and region queries fail at once, without reaching the game.
            const uint64_t calls = game.readCalls;
            RegionInfo region;
            EXPECT_FALSE(watch.Read(0x10000, bytes, sizeof bytes));
            EXPECT_FALSE(watch.QueryRegion(0x10000, region));
            EXPECT_EQ(game.readCalls, calls);
        }
    }
}

// struct's options: the object at `where`, 0x30 bytes, read `samples` times (0: once).
StructOptions Struct(std::vector<std::string> where, uint32_t samples) {
    StructOptions options;
    options.where = std::move(where);
    options.size = 0x30;
    options.samples = samples;
    return options;
}

// One fake game for every added command that reads memory: a module with classes and a static
// cell, a heap of three chunks with objects of those classes and the hero, and a chain list.
class GameLostTest : public PointerGameTest {
protected:
    void SetUp() override {
        PointerGameTest::SetUp();
        AddGameModule(kModule, 0x10000, 0x10000);
        game->AddRegion(kHeap, kHeapSize);
        hero = PlantClass(*game, kModule, kModule + 0x1000, ".?AVHero@Karn@@").vtable;
        monster = PlantClass(*game, kModule, kModule + 0x1200, ".?AVMonster@@").vtable;
        for (uint64_t at : {kHeap + 0x1000, kHeap + 0x100000, kHeap + 0x200000}) Pointer(at, monster);
        Pointer(kHero, hero);
        Pointer(kHero + 8, kHeap + 0x1000);
        game->Write<uint32_t>(kLife, 1426);
        Pointer(kModule + 0x3000, kHero);
        WriteExeFile("chains.txt", kChains);
        WriteExeFile("objects.txt", "1234\n");
    }

    // Runs `command` with the game gone after `reads` reads; its exit code.
    int RunUntilExit(const std::function<int()>& command, int64_t reads) {
        ClearReport();
        game->readsBeforeExit = reads;
        ConsoleCapture console;
        const int code = command();
        game->readsBeforeExit = -1;
        err = console.ErrLines();
        return code;
    }

    // How many reads `command` makes when the game stays.
    uint64_t ReadsOf(const std::function<int()>& command) {
        const uint64_t before = game->readCalls;
        EXPECT_EQ(RunUntilExit(command, -1), 0);
        return game->readCalls - before;
    }

    static constexpr const char* kChains = "PathOfExile.exe+0x3000 +0x28\nPathOfExile.exe+0x3000 +0x8 +0x0\n";
    uint64_t hero = 0, monster = 0;
    Lines err;
};

TEST_F(GameLostTest, EverySweepFailsAndWritesNothingWhateverReadWasTheLast) {
    const std::string ptrmapFile = PathToUtf8(exeDir / "ptrmap_1.ptrmap");
    const struct {
        const char* name;
        std::function<int()> run;
        const char* footer;
        std::vector<std::string> errors;  // the line a run that fails may end with
    } commands[] = {
        {"ptrmap",
         [&] {
             return PtrMap(Target(), {kLife, ""});
         },
         "[PTRMAP DONE]",
         {"[ERROR] Game da thoat giua luot quet - khong ghi " + ptrmapFile,
          "[ERROR] Khong doc duoc target 0x20000128 - game da thoat/relog?"}},
        {"classes",
         [&] { return Classes(Target(), {}); },
         "[CLASSES DONE]",
         {"[ERROR] Game da thoat giua luot quet - khong co ket qua"}},
        {"classes Monster",
         [&] { return Classes(Target(), {.className = "Monster"}); },
         "[CLASSES DONE]",
         {"[ERROR] Game da thoat giua luot quet - giu nguyen objects.txt"}},
        {"struct",
         [&] {
             return ShowStruct(Target(), Struct({"PathOfExile.exe+0x3000", "+0x0"}, 0));
         },
         "[STRUCT DONE]",
         {"[ERROR] Game da thoat trong khi doc doi tuong - khong co ket qua"}},
        {"struct --samples",
         [&] { return ShowStruct(Target(), Struct({"20000100"}, 3)); },
         "[STRUCT DONE]",
         {"[ERROR] Game da thoat trong khi doc doi tuong - khong co ket qua",
          "[ERROR] Game da thoat o lan doc thu 2/3 - khong co ket qua",
          "[ERROR] Game da thoat o lan doc thu 3/3 - khong co ket qua"}},
        {"chains",
         [&] {
             return Chains(Target(),
                           {.hasValue = false, .value = 0, .all = false, .path = ExeFilePathUtf8("chains.txt")});
         },
         "[CHAINS DONE]",
         {"[ERROR] Game da thoat trong khi di theo chain"}},
        {"chains 1426",
         [&] {
             return Chains(Target(),
                           {.hasValue = true, .value = 1426, .all = false, .path = ExeFilePathUtf8("chains.txt")});
         },
         "[CHAINS DONE]",
         {"[ERROR] Game da thoat trong khi di theo chain - giu nguyen chains.txt"}},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        const uint64_t reads = ReadsOf(command.run);
        ASSERT_GT(reads, 0u);
        std::filesystem::remove(exeDir / "ptrmap_1.ptrmap");
        WriteExeFile("chains.txt", kChains);
        WriteExeFile("objects.txt", "1234\n");
        const size_t versions =
            std::distance(std::filesystem::directory_iterator(exeDir), std::filesystem::directory_iterator());
        for (int64_t k = 0; k < static_cast<int64_t>(reads); ++k) {
            EXPECT_EQ(RunUntilExit(command.run, k), 1) << "after " << k << " reads";
            ASSERT_EQ(err.size(), 1u) << "after " << k << " reads";
            EXPECT_NE(std::find(command.errors.begin(), command.errors.end(), err[0]), command.errors.end())
                << "after " << k << " reads: " << err[0];
            EXPECT_EQ(CommandLines().back(), command.footer);
            EXPECT_FALSE(std::filesystem::exists(exeDir / "ptrmap_1.ptrmap"));
            EXPECT_EQ(ReadExeFile("chains.txt"), kChains);
            EXPECT_EQ(ReadExeFile("objects.txt"), "1234\n");
            // Nothing new beside the executable: no file, no temporary one, no history.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exeDir), std::filesystem::directory_iterator()),
                      static_cast<std::ptrdiff_t>(versions));
        }
    }
}

// A game that frees memory while it runs is read as it is: what no longer reads is passed
// over or shown so, and the command does its work.
TEST_F(GameLostTest, MemoryFreedByARunningGameIsNoLoss) {
    game->MakeUnreadable(kHeap + 0x100000, 0x1000);
    game->MakeUnreadable(kHeap + 0x1000, 0x1000);  // the hero's monster, freed
    ConsoleCapture console;
    EXPECT_EQ(PtrMap(Target(), {kLife, ""}), 0);
    EXPECT_EQ(Classes(Target(), {.className = "Monster"}), 0);
    EXPECT_EQ(ReadExeFile("objects.txt"), "20200000\n");
    EXPECT_EQ(Chains(Target(), {.hasValue = true, .value = 1426, .all = false, .path = ExeFilePathUtf8("chains.txt")}),
              0);
    EXPECT_EQ(ReadExeFile("chains.txt"), "PathOfExile.exe+0x3000 +0x28\n");
    EXPECT_EQ(console.ErrLines(), Lines{});
}

}  // namespace
