#include "commands/chains.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commands/undo.h"
#include "core/byte_hash.h"
#include "game_fixture.h"
#include "platform/platform.h"
#include "scan/chain_walk.h"
#include "support/chain_list.h"
#include "support/chain_list_cache.h"
#include "support/history.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kHeap = 0x20000000;
constexpr uint64_t kLife = kHeap + 0x3D8;

// The game module holds three static cells; the heap holds the player object and its life.
class ChainsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddModule("PathOfExile.exe", kModule, 0x10000);
        game->AddRegion(kModule, 0x10000, kPageReadWrite, kMemImage);
        game->AddRegion(kHeap, 0x10000);
        game->Write<uint64_t>(kModule + 0x100, kHeap);          // -> player
        game->Write<uint64_t>(kModule + 0x108, kHeap + 0x800);  // -> holder of the player
        game->Write<uint64_t>(kHeap + 0x810, kHeap);
        game->Write<uint64_t>(kModule + 0x110, 0x90000000);  // -> nothing readable
        game->Write<uint32_t>(kLife, 1426);
    }
    Lines Run(ChainsOptions options, size_t blockSize = kChainBlock) {
        if (options.path.empty()) options.path = (exeDir / "chains.txt").string();
        ConsoleCapture console;
        exitCode = Chains(Target(), options, blockSize);
        out = console.OutLines();
        err = console.ErrLines();
        return ReportLines();
    }
    Lines out, err;
    int exitCode = -1;
};

const std::string kList =
    "PathOfExile.exe+0x100 +0x3D8\n"
    "pathofexile.exe+0x108 +0x10 +0x3D8\n"         // module names match without regard to case
    "PathOfExile.exe+0x110 +0x0 +0x3D8\n"          // a link that cannot be read
    "PathOfExile.exe+0x10000 +0x3D8\n"             // the RVA at the module's end
    "Other.dll+0x100 +0x3D8\n"                     // no such module
    "PathOfExile.exe+0x108 +0xFFFFFFFFFFFFFBD8\n"  // a wrapped offset, as bridge writes them
    "garbage\n";

TEST_F(ChainsTest, WalksEveryChainAsTheLinesOfThePointerSearchesRead) {
    WriteExeFile("chains.txt", kList);
    ChainList list;
    ASSERT_TRUE(ReadChainFile(exeDir / "chains.txt", list));
    const std::vector<ChainEnd> ends = WalkChains(*reader, ModulesOf(*game), list);
    ASSERT_EQ(ends.size(), 6u);
    using S = ChainEnd::Status;
    EXPECT_EQ(ends[0].status, S::Read);
    EXPECT_EQ(ends[0].address, kLife);
    EXPECT_EQ(ends[0].value, 1426u);
    EXPECT_EQ(ends[1].address, kLife);
    EXPECT_EQ(ends[2].status, S::Unreadable);
    EXPECT_EQ(ends[3].status, S::Unreadable);
    EXPECT_EQ(ends[4].status, S::NoModule);
    EXPECT_EQ(ends[5].address, kLife) << "all modulo 2^64";
}

// Chains that meet at a cell are walked on as one as long as their offsets agree: each ends
// where it ends when walked alone, whether it parts from the chain before it at a later
// link, ends with it, or meets it only to fail together.
TEST_F(ChainsTest, ChainsThatMeetEndWhereEachEndsAlone) {
    game->Write<uint64_t>(kModule + 0x118, kHeap);
    game->Write<uint64_t>(kModule + 0x120, kHeap + 0x800);
    game->Write<uint64_t>(kModule + 0x128, 0x90000000);
    const char* lines[] = {
        "PathOfExile.exe+0x100 +0x3D8",       "PathOfExile.exe+0x118 +0x3D8",
        "PathOfExile.exe+0x118 +0x3D0",       "PathOfExile.exe+0x108 +0x10 +0x3D8",
        "PathOfExile.exe+0x120 +0x10 +0x3D8", "PathOfExile.exe+0x120 +0x10 +0x0 +0x3D8",
        "PathOfExile.exe+0x108 +0x10 +0x3D8", "PathOfExile.exe+0x110 +0x0 +0x3D8",
        "PathOfExile.exe+0x128 +0x0 +0x3D8",  "PathOfExile.exe+0x120 +0x10 +0x3D4",
        "PathOfExile.exe+0x108 +0x10 +0x3D8", "Other.dll+0x108 +0x10 +0x3D8",
    };
    ChainList list;
    for (const char* line : lines) {
        ModuleChain chain;
        ASSERT_TRUE(ParseChain(line, chain)) << line;
        list.Add(chain);
    }
    const std::vector<ChainEnd> together = WalkChains(*reader, ModulesOf(*game), list);
    ASSERT_EQ(together.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        ChainList alone;
        alone.Add(list.At(i));
        const ChainEnd end = WalkChains(*reader, ModulesOf(*game), alone)[0];
        EXPECT_EQ(together[i].status, end.status) << lines[i];
        EXPECT_EQ(together[i].address, end.address) << lines[i];
        EXPECT_EQ(together[i].value, end.value) << lines[i];
    }
    EXPECT_EQ(together[4].value, 1426u);
    // With a value, the same chains end on it as the ends of the whole walk say, the walker
    // having walked other values and lists before.
    const GameModules modules = ModulesOf(*game);
    ChainWalker walker(*reader, modules);
    for (const uint32_t value : {1426u, 0u, 7u, 1426u}) {
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < list.size(); ++i)
            if (together[i].status == ChainEnd::Status::Read && together[i].value == value) expected.push_back(i);
        EXPECT_EQ(walker.WalkTo(list, value), expected) << value;
        for (const uint32_t i : expected) EXPECT_EQ(walker.End(i).address, together[i].address) << lines[i];
        walker.Walk(list);
    }
}

TEST_F(ChainsTest, WithoutAValueEveryChainIsShownWithWhereItEnds) {
    WriteExeFile("chains.txt", kList);
    const std::string path = (exeDir / "chains.txt").string();
    const std::string named = "[WARN] chains.txt dong 7 khong phai chain: garbage";
    const Lines expected = {
        "=== CHAINS (" + path + ") ===",
        named,
        "[WARN] Bo qua 1 dong khong hop le",
        "  PathOfExile.exe+0x100 +0x3D8 -> 0x200003D8 = 1426",
        "  pathofexile.exe+0x108 +0x10 +0x3D8 -> 0x200003D8 = 1426",
        "  PathOfExile.exe+0x110 +0x0 +0x3D8 -> khong doc duoc",
        "  PathOfExile.exe+0x10000 +0x3D8 -> khong doc duoc",
        "  Other.dll+0x100 +0x3D8 -> khong thay module",
        "  PathOfExile.exe+0x108 +0xFFFFFFFFFFFFFBD8 -> 0x200003D8 = 1426",
        "[OK] 6 chain, 3 doc duoc",
        "[CHAINS DONE]",
    };
    EXPECT_EQ(Run({}), expected);
    EXPECT_EQ(err, Lines{named});
    Lines rest = expected;
    rest.erase(rest.begin() + 1);
    EXPECT_EQ(out, rest) << "the rest on standard output";
    EXPECT_EQ(ReadExeFile("chains.txt"), kList) << "a list without a value is only read";
}

TEST_F(ChainsTest, AValueKeepsTheChainsThatEndThereAndUndoBringsTheListBack) {
    WriteExeFile("chains.txt", kList);
    const Lines lines = Run({.hasValue = true, .value = 1426, .all = false, .path = ""});
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
              (Lines{"[WARN] chains.txt dong 7 khong phai chain: garbage",
                     "[WARN] 1 dong khong phai chain, giu nguyen trong chains.txt", "[OK] con 3/6 chain",
                     "  PathOfExile.exe+0x100 +0x3D8 -> 0x200003D8 = 1426",
                     "  pathofexile.exe+0x108 +0x10 +0x3D8 -> 0x200003D8 = 1426",
                     "  PathOfExile.exe+0x108 +0xFFFFFFFFFFFFFBD8 -> 0x200003D8 = 1426", "[CHAINS DONE]"}));
    // The line that is no chain stays where it was.
    EXPECT_EQ(ReadExeFile("chains.txt"),
              "PathOfExile.exe+0x100 +0x3D8\npathofexile.exe+0x108 +0x10 +0x3D8\n"
              "PathOfExile.exe+0x108 +0xFFFFFFFFFFFFFBD8\ngarbage\n");
    {
        ConsoleCapture console;
        EXPECT_EQ(Undo({.file = "chains.txt", .number = std::nullopt}), 0);
    }
    EXPECT_EQ(ReadExeFile("chains.txt"), kList);

    // None left: the file stays as it was, and nothing goes to the history.
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    const size_t versions = ToolHistory().Entries().size();
    EXPECT_EQ(Run({.hasValue = true, .value = 7, .all = false, .path = ""}).back(), "[CHAINS DONE]");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReportLines()[3], "[WARN] Khong chain nao con giu 7 - giu nguyen chains.txt");
    EXPECT_EQ(ReadExeFile("chains.txt"), kList);
    EXPECT_EQ(ToolHistory().Entries().size(), versions);
}

// The second run reads the list's cache: it says what the first said, and a list edited by
// hand since (its length kept) is walked as it reads now.
TEST_F(ChainsTest, ARunFromTheCacheSaysWhatTheTextSaysEvenAfterAnEditByHand) {
    WriteExeFile("chains.txt", kList);
    const Lines first = Run({});
    ASSERT_TRUE(std::filesystem::exists(exeDir / "chains.txt.cache"));
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    EXPECT_EQ(Run({}), first);
    std::string edited = kList;
    edited.replace(edited.find("+0x100"), 6, "+0x110");
    WriteExeFile("chains.txt", edited);
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    const Lines lines = Run({});
    EXPECT_EQ(lines[3], "  PathOfExile.exe+0x110 +0x3D8 -> khong doc duoc");
    EXPECT_EQ(lines[lines.size() - 2], "[OK] 6 chain, 2 doc duoc");

    // The list the tool writes gets its cache at once.
    Run({.hasValue = true, .value = 1426, .all = false, .path = ""});
    const std::string list = ReadBinaryExeFile("chains.txt");
    ByteHash hash;
    hash.Add(list.data(), list.size());
    std::FILE* cache = platform::OpenFile(exeDir / "chains.txt.cache", "rb");
    ASSERT_NE(cache, nullptr);
    ChainCacheReader cached(cache, kChainBlock);
    ChainList block;
    size_t chains = 0;
    while (cached.Next(block)) chains += block.size();
    std::fclose(cache);
    EXPECT_TRUE(cached.Whole(list.size(), hash.Value()));
    EXPECT_EQ(chains, 2u);
}

TEST_F(ChainsTest, AListThatIsALinkIsReplacedThroughIt) {
    std::filesystem::create_directories(exeDir / "kept");
    WriteExeFile("kept/list.txt", kList);
    std::error_code error;
    std::filesystem::create_symlink(exeDir / "kept" / "list.txt", exeDir / "chains.txt", error);
    if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    Run({.hasValue = true, .value = 1426, .all = false, .path = ""});
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(exeDir / "chains.txt"));
    EXPECT_EQ(ReadExeFile("kept/list.txt"),
              "PathOfExile.exe+0x100 +0x3D8\npathofexile.exe+0x108 +0x10 +0x3D8\n"
              "PathOfExile.exe+0x108 +0xFFFFFFFFFFFFFBD8\ngarbage\n");
    ConsoleCapture console;
    EXPECT_EQ(Undo({.file = "chains.txt", .number = std::nullopt}), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(exeDir / "chains.txt"));
    EXPECT_EQ(ReadExeFile("kept/list.txt"), kList);
}

TEST_F(ChainsTest, ThirtyAreShownUnlessAllAreAsked) {
    std::string many;
    for (int i = 0; i < 45; ++i) many += "PathOfExile.exe+0x100 +0x" + std::to_string(i) + "\n";
    WriteExeFile("chains.txt", many);
    Lines lines = Run({});
    EXPECT_EQ(lines.size(), 1u + 30 + 3);
    EXPECT_EQ(lines[31], "    ... va 15 chain khac (--all de xem het)");
    EXPECT_EQ(lines[32], "[OK] 45 chain, 45 doc duoc");
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    EXPECT_EQ(Run({.hasValue = false, .value = 0, .all = true, .path = ""}).size(), 1u + 45 + 2);
}

// A long list is walked a block at a time: blocks of two (a bad line and the end of the list
// falling inside them) say and write what one block does.
TEST_F(ChainsTest, BlocksSayAndWriteWhatOneBlockDoes) {
    const std::string list = "garbage\n" + kList + kList;
    const ChainsOptions modes[] = {{},
                                   {.hasValue = false, .value = 0, .all = true, .path = ""},
                                   {.hasValue = true, .value = 1426, .all = false, .path = ""},
                                   {.hasValue = true, .value = 7, .all = false, .path = ""}};
    for (const ChainsOptions& mode : modes) {
        std::string files[2];
        Lines said[2];
        for (const size_t block : {kChainBlock, size_t{2}}) {
            const size_t k = block == 2;
            WriteExeFile("chains.txt", list);
            std::filesystem::remove(exeDir / "ostrake_report.txt");
            said[k] = Run(mode, block);
            files[k] = ReadExeFile("chains.txt");
        }
        EXPECT_EQ(said[1], said[0]);
        EXPECT_EQ(files[1], files[0]);
    }
}

// A list saved by an editor: a byte-order mark before its first chain, lines led by tabs or
// blanks. Each is read as a chain; a value keeps them in the written form.
TEST_F(ChainsTest, AByteOrderMarkAndLeadingBlanksAreRead) {
    WriteExeFile("chains.txt",
                 "\xEF\xBB\xBFPathOfExile.exe+0x100 +0x3D8\n\tpathofexile.exe+0x108 +0x10 +0x3D8\n"
                 "  PathOfExile.exe+0x110 +0x0 +0x3D8\n");
    const Lines lines = Run({});
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), (Lines{"  PathOfExile.exe+0x100 +0x3D8 -> 0x200003D8 = 1426",
                                                            "  pathofexile.exe+0x108 +0x10 +0x3D8 -> 0x200003D8 = 1426",
                                                            "  PathOfExile.exe+0x110 +0x0 +0x3D8 -> khong doc duoc",
                                                            "[OK] 3 chain, 2 doc duoc", "[CHAINS DONE]"}));
    EXPECT_EQ(err, Lines{});
    Run({.hasValue = true, .value = 1426, .all = false, .path = ""});
    EXPECT_EQ(ReadExeFile("chains.txt"), "PathOfExile.exe+0x100 +0x3D8\npathofexile.exe+0x108 +0x10 +0x3D8\n");
}

// Lines that are no chain are named (the first ten, then how many more), and a value keeps
// each where it was, as it was; a line too long for a chain line cannot be kept whole, and
// the list is then left as it was.
TEST_F(ChainsTest, LinesThatAreNoChainAreNamedAndKeptWhereTheyWere) {
    std::string list = "# my chains\nPathOfExile.exe+0x100 +0x3D8\n\n";
    for (int i = 0; i < 11; ++i) list += "note " + std::to_string(i) + "\x01\n";
    list += "PathOfExile.exe+0x110 +0x0 +0x3D8\nlast words\n";
    WriteExeFile("chains.txt", list);
    Run({.hasValue = true, .value = 1426, .all = false, .path = ""});
    EXPECT_EQ(exitCode, 0);
    Lines named = {"[WARN] chains.txt dong 1 khong phai chain: # my chains"};
    for (int i = 0; i < 9; ++i)
        named.push_back("[WARN] chains.txt dong " + std::to_string(i + 4) + " khong phai chain: note " +
                        std::to_string(i) + "?");
    named.push_back("[WARN] ... va 3 dong khac khong phai chain");
    EXPECT_EQ(err, named);
    EXPECT_EQ(out[1], "[WARN] 13 dong khong phai chain, giu nguyen trong chains.txt");
    std::string kept = list;
    kept.erase(kept.find("\n\n"), 1);                                                               // the blank line
    kept.erase(kept.find("PathOfExile.exe+0x110"), strlen("PathOfExile.exe+0x110 +0x0 +0x3D8\n"));  // ends elsewhere
    EXPECT_EQ(ReadExeFile("chains.txt"), kept);

    const std::string longLine = "x" + std::string(kLongestChainLine, 'y');
    WriteExeFile("chains.txt", "PathOfExile.exe+0x100 +0x3D8\n" + longLine + "\n");
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    const size_t versions = ToolHistory().Entries().size();
    Run({.hasValue = true, .value = 1426, .all = false, .path = ""});
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(err.back(),
              "[ERROR] Khong ghi duoc chains.txt (dong 2 dai hon 4096 ky tu, khong ghi lai nguyen ven "
              "duoc) - giu nguyen chains.txt");
    EXPECT_EQ(ReadExeFile("chains.txt"), "PathOfExile.exe+0x100 +0x3D8\n" + longLine + "\n");
    EXPECT_EQ(ToolHistory().Entries().size(), versions);
    EXPECT_FALSE(std::filesystem::exists(exeDir / "chains.txt.tmp"));
}

TEST_F(ChainsTest, AListThatCannotBeReadFailsOnStandardErrorAndWritesNothing) {
    std::filesystem::create_directories(exeDir / "folder");
    const std::string missing = (exeDir / "none.txt").string(), folder = (exeDir / "folder").string();
    const struct {
        std::string path, error;
    } cases[] = {{missing, "[ERROR] Khong doc duoc file chain: " + missing},
                 {folder, "[ERROR] " + folder + " la mot thu muc, khong phai file chain"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        EXPECT_EQ(Run({.hasValue = true, .value = 1, .path = c.path}),
                  (Lines{"=== CHAINS (" + c.path + ") ===", c.error, "[CHAINS DONE]"}));
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(err, Lines{c.error});
        EXPECT_EQ(out, (Lines{"=== CHAINS (" + c.path + ") ===", "[CHAINS DONE]"}));
    }
    EXPECT_FALSE(std::filesystem::exists(exeDir / "none.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(exeDir / "folder"));
    EXPECT_TRUE(ToolHistory().Entries().empty());
}

}  // namespace
