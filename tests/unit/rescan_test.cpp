/*
 * Tests RescanWords. It takes a ListedWords source, a callable that feeds each ListedWord (address
 * and listed word) in order and returns whether the list could be read. For each entry it reads
 * the 32-bit word now at the address and asks the RescanRule whether to keep it. It writes each
 * kept address, and the current word as eight hex digits if writesWord is set, to a
 * CandidateOutput's writer. The first shownLimit kept entries are collected for display. Entries
 * whose word cannot be read whole are dropped whatever the rule says.
 */
#include "scan/rescan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/hex.h"
#include "game_fixture.h"
#include "scan/word_reads.h"
#include "support/exe_paths.h"

namespace {

// Wraps a fixed vector as a ListedWords source that always reports a successful read.
ListedWords ListOf(std::vector<ListedWord> entries) {
    return [entries](const std::function<void(const ListedWord&)>& onListed) {
        for (const ListedWord& entry : entries) onListed(entry);
        return true;
    };
}

class RescanTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddRegion(0x10000, 0x1000);
        // Words 5, 7, 5, 9 at 0x10000, 0x10004, 0x10008 and 0x1000C.
        const uint32_t words[] = {5, 7, 5, 9};
        for (size_t i = 0; i < std::size(words); ++i) game->Write<uint32_t>(0x10000 + 4 * i, words[i]);
    }

    struct Outcome {
        bool read = false;
        std::string file;
        std::vector<KeptWord> shown;
    };
    // Rescans into a fresh kept.txt; the writer's count must be the lines it wrote.
    Outcome Rescan(const ListedWords& list, const RescanRule& rule) {
        Outcome outcome;
        uint64_t count = 0;
        {
            // The output is scoped so it is committed and closed before kept.txt is read back.
            CandidateOutput output(exeDir / "kept.txt");
            outcome.read = RescanWords(*reader, list, rule, output.Writer(), outcome.shown);
            uint32_t error = 0;
            EXPECT_TRUE(output.Commit(error));
            count = output.Writer().Count();
        }
        outcome.file = ReadExeFile("kept.txt");
        // Checks the writer's count against the newlines actually in the file.
        EXPECT_EQ(count, static_cast<uint64_t>(std::count(outcome.file.begin(), outcome.file.end(), '\n')));
        return outcome;
    }
};

// The rules take the listed word first and the word read now second.
const auto kEqualsFive = [](uint32_t, uint32_t now) { return now == 5; };
const auto kAll = [](uint32_t, uint32_t) { return true; };
const auto kChanged = [](uint32_t listed, uint32_t now) { return now != listed; };

TEST_F(RescanTest, KeepsTheEntriesTheRuleKeepsInListOrder) {
    // In the first case, 0x20000 lies outside every region and 0x10FFE has only 2 bytes before the
    // region ends at 0x11000, so both are dropped. 0x10004 holds 7 and fails the rule. Both copies
    // of 0x10008 are kept, and shownLimit 2 stops the shown list before the third kept entry.
    const struct {
        const char* name;
        std::vector<ListedWord> list;
        bool (*keeps)(uint32_t listed, uint32_t now);  // a plain function: a table of std::functions
        bool writesWord;                               // warns falsely in GCC 12's optimiser
        size_t shownLimit;
        std::string file;
        std::vector<KeptWord> shown;
    } cases[] = {
        {"duplicates stay; unreadable and cut-off words never do",
         {{0x10008, 0}, {0x20000, 0}, {0x10000, 0}, {0x10008, 0}, {0x10FFE, 0}, {0x10004, 0}},
         kEqualsFive,
         false,
         2,
         "10008\n10000\n10008\n",
         {{0x10008, 5}, {0x10000, 5}}},
        {"a rule that keeps everything still drops what cannot be read",
         {{0x20000, 0}, {0x10004, 0}, {0x10FFE, 0}},
         kAll,
         false,
         5,
         "10004\n",
         {{0x10004, 7}}},
        {"the word read now is written beside the address",
         {{0x1000C, 0}, {0x10004, 0}},
         kAll,
         true,
         1,
         "1000C 00000009\n10004 00000007\n",
         {{0x1000C, 9}}},
        {"the rule sees the listed word",
         {{0x10000, 5}, {0x10004, 5}, {0x1000C, 9}, {0x10008, 0}},
         kChanged,
         true,
         30,
         "10004 00000007\n10008 00000005\n",
         {{0x10004, 7}, {0x10008, 5}}},
        {"nothing shown without a limit", {{0x10000, 0}}, kAll, false, 0, "10000\n", {}},
        {"an empty list", {}, kAll, false, 30, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh kept.txt is written for each case, so no case sees another's output.
        const Outcome outcome = Rescan(ListOf(c.list), RescanRule{c.keeps, c.writesWord, c.shownLimit});
        EXPECT_TRUE(outcome.read);
        EXPECT_EQ(outcome.file, c.file);
        EXPECT_EQ(outcome.shown, c.shown);
    }
}

// Each entry is judged with its own listed word in every block, the last partial one too.
TEST_F(RescanTest, ListsLongerThanABlockKeepEachEntryWithItsListedWord) {
    game->AddRegion(0x100000, 0x1000);
    for (uint32_t k = 0; k < 0x400; ++k) game->Write<uint32_t>(0x100000 + 4 * k, k);
    std::vector<ListedWord> list;
    std::string expected;
    // Twice the block size plus 5 entries gives two full blocks and a partial block of 5.
    for (size_t i = 0; i < 2 * kWordReadBlock + 5; ++i) {
        // Word k sits at 0x100000 + 4k, so entry i points at word i % 0x400 and holds that value.
        const uint64_t address = 0x100000 + 4 * (i % 0x400);
        const auto word = static_cast<uint32_t>(i % 0x400);
        // Every entry with i % 3 == 1 is listed one above its current word, so kChanged keeps
        // exactly those and no others.
        const bool same = i % 3 != 1;
        list.push_back({address, same ? word : word + 1});
        if (!same) expected += HexU64(address) + "\n";
    }
    EXPECT_EQ(Rescan(ListOf(list), {kChanged, false, 0}).file, expected);
}

TEST_F(RescanTest, AListThatCannotBeReadIsSaid) {
    // A source that fails to read is passed through as a false result.
    const ListedWords unreadable = [](const std::function<void(const ListedWord&)>&) { return false; };
    EXPECT_FALSE(Rescan(unreadable, {kAll, false, 30}).read);
    // A missing file gives false from either file source.
    EXPECT_FALSE(Rescan(AddressList(ExeFilePathUtf8("missing.txt")), {kAll, false, 30}).read);
    EXPECT_FALSE(Rescan(AddressAndBitsList(exeDir / "missing.txt"), {kAll, false, 30}).read);
}

// The candidate files as lists: lines of addresses (listed word 0), or scan-float's pairs
// of address and bits.
TEST_F(RescanTest, CandidateFilesAsLists) {
    WriteExeFile("list.txt", "10000 5\n10004 7\n1000C 0\n");
    // AddressList takes only the address from each line and lists 0, so kChanged keeps all three
    // words (5, 7, 9).
    const Outcome lines = Rescan(AddressList(ExeFilePathUtf8("list.txt")), {kChanged, true, 30});
    EXPECT_TRUE(lines.read);
    EXPECT_EQ(lines.file, "10000 00000005\n10004 00000007\n1000C 00000009\n");
    // Read as pairs, 10000 and 10004 still hold their listed 5 and 7, and only 1000C (listed 0,
    // now 9) has changed.
    const Outcome pairs = Rescan(AddressAndBitsList(exeDir / "list.txt"), {kChanged, true, 30});
    EXPECT_TRUE(pairs.read);
    EXPECT_EQ(pairs.file, "1000C 00000009\n");
}

}  // namespace
