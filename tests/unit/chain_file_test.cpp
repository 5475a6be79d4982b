/*
 * Tests the text form of a pointer chain and the list files built from it: a module name, "+0x"
 * and a hex RVA, then one " +0x" offset per link. Formatting and parsing must round-trip, printf's
 * output is the reference text, and the writer that keeps offset text must match the plain one.
 * Reading a list skips blank lines and counts the others that are no chain, reading in blocks must
 * match one whole read, and a merge appends only chains not already present, leaving the file
 * untouched when nothing is new.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fake/test_support.h"
#include "support/chain_file_merge.h"
#include "support/chain_list.h"

namespace {

constexpr uint64_t kTop = ~uint64_t{0};

TEST(ChainLine, RoundTripsTheWrittenForm) {
    // The cases cover a plain chain, zero RVA and offset, a name with a blank plus wrapped
    // offsets, and the most offsets a line may hold.
    const ModuleChain chains[] = {
        {"PathOfExile.exe", 0x45CCA28, {0x10, 0x3D8}},
        {"ntdll.dll", 0, {0}},
        {"Game Dir.exe", 0x1, {kTop - 3, 0x8, 0x0, 0xFFFFFFFF}},  // a wrapped offset (bridge)
        {"x", 0x7, std::vector<uint64_t>(kMaxChainOffsets, 0x18)},
    };
    for (const ModuleChain& chain : chains) {
        ModuleChain back;
        // The formatted text is printed on failure so the line that did not parse shows.
        ASSERT_TRUE(ParseChain(FormatChain(chain), back)) << FormatChain(chain);
        EXPECT_EQ(back, chain);
    }
    EXPECT_EQ(FormatChain(chains[0]), "PathOfExile.exe+0x45CCA28 +0x10 +0x3D8");
    EXPECT_EQ(FormatChain(chains[2]), "Game Dir.exe+0x1 +0xFFFFFFFFFFFFFFFC +0x8 +0x0 +0xFFFFFFFF");
}

// The written form is printf's "%s+0x%llX" and " +0x%llX" for every digit count, a chain of
// more offsets than a line holds included (its text is only shown, never listed).
TEST(ChainLine, WrittenAsPrintfWritesIt) {
    // The fixed seed makes the 2000 cases the same on every run.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        // When i is a multiple of 7 (0 included) the name holds '+' and blanks; shifting a random
        // word right by 0 to 63 bits gives values of every digit count from 1 to 16.
        ModuleChain chain{i % 7 ? "PathOfExile.exe" : "a+b module.dll", rng() >> (rng() % 64), {}};
        // Only the first case has more offsets than a line holds; the rest have 1 to
        // kMaxChainOffsets.
        const size_t count = i == 0 ? kMaxChainOffsets + 3 : 1 + rng() % kMaxChainOffsets;
        // Every fifth offset is zero, so "+0x0" is checked as well.
        for (size_t k = 0; k < count; ++k) chain.offsets.push_back(k % 5 == 4 ? 0 : rng() >> (rng() % 64));
        char text[64];
        std::snprintf(text, sizeof text, "+0x%llX", static_cast<unsigned long long>(chain.rva));
        std::string expected = chain.module + text;
        for (const uint64_t offset : chain.offsets) {
            std::snprintf(text, sizeof text, " +0x%llX", static_cast<unsigned long long>(offset));
            expected += text;
        }
        ASSERT_EQ(FormatChain(chain), expected);
        // AppendChain must add after text already there, not replace it.
        std::string appended = "kept ";
        AppendChain(appended, chain.module, chain.rva, chain.offsets.data(), chain.offsets.size());
        ASSERT_EQ(appended, "kept " + expected);
    }
}

// The writer that keeps the offsets' text writes what WriteChainText writes, whether the
// offsets repeat the chain before's, differ in one, or differ in their count only.
TEST(ChainLine, AWriterKeepingTheOffsetsWritesTheSameText) {
    const ModuleChain chains[] = {
        {"PathOfExile.exe", 0x40000, {0x2B40, 0x1C8, 0x3D8}},
        {"PathOfExile.exe", 0x40008, {0x2B40, 0x1C8, 0x3D8}},
        {"PathOfExile.exe", 0x40010, {0x2B40, 0x1C8, 0x3D0}},
        {"PathOfExile.exe", 0x40018, {0x2B40, 0x1C8}},
        {"ntdll.dll", 0x40018, {0x2B40, 0x1C8}},
        {"PathOfExile.exe", 0, {kTop, 0, 0xF}},
        {"PathOfExile.exe", 0x1, {kTop, 0, 0xF}},
        {"x", 0x7, std::vector<uint64_t>(kMaxChainOffsets, kTop)},
        {"x", 0x8, std::vector<uint64_t>(kMaxChainOffsets, kTop)},
    };
    // One writer serves every chain in order, so each chain is compared with text kept from the
    // one before: same offsets, one changed, fewer, another module, new RVA.
    ChainTextWriter writer;
    for (const ModuleChain& chain : chains) {
        // Both writers fill a buffer of ChainTextRoom bytes and return the length written; resize
        // drops the unused '?' fill.
        const size_t room = ChainTextRoom(chain.module, chain.offsets.size());
        std::string kept(room, '?'), plain(room, '?');
        kept.resize(writer.Write(kept.data(), chain.module, chain.rva, chain.offsets.data(), chain.offsets.size()));
        plain.resize(WriteChainText(plain.data(), chain.module, chain.rva, chain.offsets.data(), chain.offsets.size()));
        EXPECT_EQ(kept, plain);
        EXPECT_EQ(kept, FormatChain(chain));
    }
}

TEST(ChainLine, WhatIsNoChainIsNeverGuessed) {
    // Sixteen digits are the most a 64-bit value has; seventeen are refused even when leading
    // zeros keep the value small.
    const std::string sixteen(16, 'F');
    std::string seventeenOffsets = "m+0x1";
    for (int k = 0; k < 17; ++k) seventeenOffsets += " +0x8";
    const struct {
        std::string line;
        bool chain;
    } cases[] = {
        {"PathOfExile.exe+0x10 +0x8", true},
        {"pathofexile.EXE+0xabc +0xdef", true},  // digits of either case
        {"PathOfExile.exe+0x10\t+0x8  +0x4\r", true},
        {"m+0x" + sixteen + " +0x" + sixteen, true},
        {"m+0x1" + sixteen + " +0x8", false},  // 17 digits
        {"m+0x0000000000000000 +0x1", true},
        {"m+0x00000000000000000 +0x1", false},  // 17 digits, however small
        {"a+b+0x1 +0x2", true},                 // the module name holds a '+'
        {"m+0x1 +0x2\r\r \t", true},
        {"m+0x1 +0x1" + sixteen, false},
        {seventeenOffsets, false},
        {"PathOfExile.exe+0x10", false},        // no offset
        {"+0x10 +0x8", false},                  // no module
        {"PathOfExile.exe +0x10 +0x8", false},  // a blank before the RVA
        {"PathOfExile.exe+0x +0x8", false},
        {"PathOfExile.exe+0x10 +0x8 junk", false},
        {"PathOfExile.exe+0x10 +0x8x", false},
        {"PathOfExile.exe+0x10 0x8", false},
        {"PathOfExile.exe+0x10 +8", false},
        {"[0x140000100] + 0x3D8 -> HP", false},
        {"\tPathOfExile.exe+0x10 +0x8", true},  // blanks before the module name
        {"  \t m+0x1 +0x2", true},
        {" \t ", false},
    };
    // Each case names its line on failure, so a wrong verdict shows which text caused it.
    for (const auto& c : cases) {
        ModuleChain chain;
        EXPECT_EQ(ParseChain(c.line, chain), c.chain) << c.line;
    }
}

class ChainFileTest : public FakeMachineTest {
protected:
    std::filesystem::path File() const { return exeDir / "chains.txt"; }
    // A file that fails to open fails the test through EXPECT but still yields an empty list.
    ChainList Read() const {
        ChainList list;
        EXPECT_TRUE(ReadChainFile(File(), list));
        return list;
    }
};

TEST_F(ChainFileTest, ReadingCountsBadLinesAndSkipsBlankOnes) {
    // One blank line, one of blanks only, one bad line ending in \r\n, and a last line with no
    // newline, which still counts as a chain.
    WriteExeFile("chains.txt", "A.exe+0x10 +0x8\n\nnot a chain\r\n   \nB.dll+0x20 +0x1 +0x2\nA.exe+0x11 +0x9");
    const ChainList list = Read();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.badLines, 1u);
    EXPECT_EQ(FormatChain(list.At(1)), "B.dll+0x20 +0x1 +0x2");
    // Each module name appears once, in first-seen order; chain 2 is A.exe again, so its index is
    // 0.
    EXPECT_EQ(list.ModuleNames(), (std::vector<std::string>{"A.exe", "B.dll"}));
    EXPECT_EQ(list.ModuleIndex(2), 0u);
    ChainList missing;
    EXPECT_FALSE(ReadChainFile(exeDir / "none.txt", missing));
}

// A list of more than a mebibyte is parsed a block ahead on a thread of its own: the blocks,
// their chains and their bad lines are those of one read of the whole list, in order.
TEST_F(ChainFileTest, BlocksOfALongListAreThoseOfTheWholeList) {
    std::string text;
    // Builds just over 3 MiB; every third line names ntdll.dll, a bad line follows i%1000==7 and a
    // blank \r\n line follows i%777==0, so both land inside blocks.
    for (int i = 0; text.size() < (size_t{3} << 20); ++i) {
        text += (i % 3 ? "PathOfExile.exe+0x" : "ntdll.dll+0x") + std::to_string(i) + " +0x10 +0x" +
                std::to_string(i % 97) + "\n";
        if (i % 1000 == 7) text += "not a chain\n";
        if (i % 777 == 0) text += "\r\n";
    }
    WriteExeFile("chains.txt", text);
    const ChainList whole = Read();
    // Block size counts chains per block, not bytes.
    for (const size_t blockSize : {size_t{1000}, size_t{1} << 16, size_t{1} << 20}) {
        SCOPED_TRACE(blockSize);
        size_t chains = 0, blocks = 0;
        uint64_t badLines = 0;
        ASSERT_TRUE(ForEachChainBlock(File(), blockSize, [&](const ChainList& block) {
            ASSERT_LE(block.size(), blockSize);
            // chains counts those already handed over, so each block is checked in place and order
            // matters.
            for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block.At(i), whole.At(chains + i));
            chains += block.size();
            badLines += block.badLines;
            ++blocks;
        }));
        EXPECT_EQ(chains, whole.size());
        EXPECT_EQ(badLines, whole.badLines);
        // Ceiling division: every block is full but the last; 2500 chains in blocks of 1000 give
        // 3.
        EXPECT_EQ(blocks, (whole.size() + blockSize - 1) / blockSize);
    }
    EXPECT_GT(whole.badLines, 50u);
    // A missing list returns false without ever calling the callback.
    EXPECT_FALSE(ForEachChainBlock(exeDir / "none.txt", 1000, [](const ChainList&) { FAIL(); }));
}

// A list saved by an editor: a byte-order mark before the first line (alone on it too), lines
// led by tabs. The chains are read, each line that is no chain has its number.
TEST_F(ChainFileTest, AByteOrderMarkAndLeadingBlanksAreNoPartOfALine) {
    for (const std::string first : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\n"}) {
        SCOPED_TRACE(first.size());
        WriteExeFile("chains.txt", first + "A.exe+0x10 +0x8\n\tB.dll+0x20 +0x1\nnot a chain\n\xEF\xBB\xBF\n");
        const ChainList list = Read();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(FormatChain(list.At(0)), "A.exe+0x10 +0x8");
        EXPECT_EQ(FormatChain(list.At(1)), "B.dll+0x20 +0x1");
        std::vector<std::pair<uint64_t, std::string>> bad;
        std::vector<uint64_t> indices;
        EXPECT_TRUE(ForEachChainFileLine(
            File(), [&](uint64_t index, const ChainParts&) { indices.push_back(index); },
            [&](uint64_t number, std::string_view line) { bad.emplace_back(number, line); }));
        const uint64_t shift = first.size() == 4;  // the mark alone on the first line
        EXPECT_EQ(indices, (std::vector<uint64_t>{0, 1}));
        EXPECT_EQ(bad, (std::vector<std::pair<uint64_t, std::string>>{{3 + shift, "not a chain"},
                                                                      {4 + shift, "\xEF\xBB\xBF"}}))
            << "a mark further on is part of its line";
        // The merge reads the file the same way, so chains after the mark or a tab count as
        // present.
        ChainFileMerge merge(File());
        merge.Add({"A.exe", 0x10, {0x8}});
        merge.Add({"B.dll", 0x20, {0x1}});
        uint32_t error = 0;
        EXPECT_TRUE(merge.Commit(error));
        EXPECT_EQ(merge.Added(), 0u) << "both are there already";
    }
}

TEST_F(ChainFileTest, MergingKeepsTheOldLinesFirstAndAddsOnlyNewChains) {
    WriteExeFile("chains.txt", "A.exe+0x10 +0x8\nhand-written note\na.exe+0x20 +0xff\n");
    ChainFileMerge merge(File());
    merge.Add({"B.dll", 0x1, {0x2}});
    merge.Add({"A.exe", 0x10, {0x8}});   // already there
    // The file has "+0xff"; chains are compared as parsed values, so digit case does not matter.
    merge.Add({"a.exe", 0x20, {0xFF}});  // there, written in lower case
    // A trailing zero offset makes a different chain, which is added.
    merge.Add({"A.exe", 0x10, {0x8, 0x0}});
    uint32_t error = 0;
    ASSERT_TRUE(merge.Commit(error));
    EXPECT_EQ(merge.Added(), 2u);
    // Old lines stay byte for byte, the note and lower-case digits included; new chains follow in
    // Add order.
    EXPECT_EQ(ReadExeFile("chains.txt"),
              "A.exe+0x10 +0x8\nhand-written note\na.exe+0x20 +0xff\nB.dll+0x1 +0x2\nA.exe+0x10 +0x8 +0x0\n");
    EXPECT_FALSE(std::filesystem::exists(exeDir / "chains.txt.tmp"));
}

TEST_F(ChainFileTest, AMergeThatAddsNothingLeavesTheFileAlone) {
    ChainFileMerge none(File());
    uint32_t error = 0;
    // Committing nothing succeeds and creates no file.
    EXPECT_TRUE(none.Commit(error));
    EXPECT_FALSE(std::filesystem::exists(File())) << "no chain found, no file";

    WriteExeFile("chains.txt", "A.exe+0x10 +0x8\r\n");
    const auto before = std::filesystem::last_write_time(File());
    {
        ChainFileMerge repeat(File());
        repeat.Add({"A.exe", 0x10, {0x8}});
        EXPECT_TRUE(repeat.Commit(error));
    }
    EXPECT_EQ(std::filesystem::last_write_time(File()), before);
    EXPECT_FALSE(std::filesystem::exists(exeDir / "chains.txt.tmp"));
}

TEST_F(ChainFileTest, AMergeStartsAFileWhereThereIsNone) {
    // With no file, the merge writes one with the single chain and a trailing newline.
    ChainFileMerge merge(File());
    merge.Add({"PathOfExile.exe", 0x45CCA28, {0x10, 0x3D8}});
    uint32_t error = 0;
    ASSERT_TRUE(merge.Commit(error));
    EXPECT_EQ(ReadExeFile("chains.txt"), "PathOfExile.exe+0x45CCA28 +0x10 +0x3D8\n");
}

}  // namespace
