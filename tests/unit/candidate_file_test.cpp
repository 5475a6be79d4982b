#include "support/candidate_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "core/files.h"
#include "fake/test_support.h"
#include "platform/platform.h"
#include "support/exe_paths.h"

namespace {

TEST(CandidateLine, Grammar) {
    const std::pair<const char*, uint64_t> named[] = {
        {"1A2B3C40", 0x1A2B3C40},
        {"0x1A2B3C40", 0x1A2B3C40},
        {"1A2B3C40 word", 0x1A2B3C40},
        {"  0x7FF6A1B20000", 0x7FF6A1B20000},
        {"zzzz", 0},
    };
    for (const auto& [line, address] : named) {
        uint64_t got = 1;
        EXPECT_TRUE(ParseCandidateLine(line, got)) << line;
        EXPECT_EQ(got, address) << line;
    }
    uint64_t unused = 0;
    EXPECT_FALSE(ParseCandidateLine("ABC", unused));
    EXPECT_FALSE(ParseCandidateLine("", unused));
}

class CandidateFileTest : public FakeMachineTest {};

TEST_F(CandidateFileTest, ReadsEveryAddressLineInOrder) {
    // "0" and "abc" are too short and skipped; the last line is very long and unended.
    WriteExeFile("c.txt", "10000\n0\n7FFFFFFFFFFF\n10000\nabc\n" + std::string(5000, '1'));
    std::vector<uint64_t> back;
    ASSERT_TRUE(ForEachCandidateAddress(ExeFilePathUtf8("c.txt"), [&](uint64_t a) { back.push_back(a); }));
    EXPECT_EQ(back, (std::vector<uint64_t>{0x10000, 0x7FFFFFFFFFFF, 0x10000, 0xFFFFFFFFFFFFFFFF}));
    EXPECT_FALSE(ForEachCandidateAddress(ExeFilePathUtf8("missing.txt"), [](uint64_t) {}));
}

// Binary content: a NUL byte is one more character of its line. It neither ends the
// line's text early (which used to run the next line into it) nor hides the line.
TEST_F(CandidateFileTest, NulBytesStayInsideTheirLine) {
    using namespace std::string_literals;
    const std::pair<std::string, std::vector<uint64_t>> cases[] = {
        {"ABCD\0x\n1234\n"s, {0xABCD, 0x1234}},
        {"\0\0\0\0\0ABCD\n5678"s, {0, 0x5678}},
        {"\0\0\n\0\0\0\0"s, {0}},
    };
    for (const auto& [content, addresses] : cases) {
        WriteExeFile("c.txt", content);
        std::vector<uint64_t> back;
        ASSERT_TRUE(ForEachCandidateAddress(ExeFilePathUtf8("c.txt"), [&](uint64_t a) { back.push_back(a); }));
        EXPECT_EQ(back, addresses);
    }
}

// The reading rule, one character at a time: lines end at '\n', each kept to its first
// 4096 characters, an unended last line counts.
std::vector<uint64_t> ReadCharByChar(const std::string& path) {
    std::vector<uint64_t> out;
    std::FILE* file = platform::OpenFile(PathFromUtf8(path), "r");
    std::string line;
    const auto endLine = [&] {
        uint64_t address = 0;
        if (ParseCandidateLine(line, address)) out.push_back(address);
        line.clear();
    };
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n')
            endLine();
        else if (line.size() < 4096)
            line += static_cast<char>(c);
    }
    if (!line.empty()) endLine();
    std::fclose(file);
    return out;
}

// Files read in large blocks give the addresses of the plain reading, odd files included:
// lines around the 4096 kept characters and longer than a block, NUL bytes, carriage
// returns, blank lines, an unended last line near the kept length.
TEST_F(CandidateFileTest, BlockReadingCutsLinesAsPlainReadingDoes) {
    const std::string pieces[] = {"7FFB21938B08",
                                  "0x1A2B",
                                  "abc",
                                  "",
                                  "\r",
                                  "1A2B3C40 9",
                                  "12345678901234567",
                                  "FFFFFFFFFFFFFFFF",
                                  "-5000",
                                  "  4000",
                                  "A\rB",
                                  std::string("AB\0CD", 5),
                                  std::string(4095, '3'),
                                  std::string(4096, '4'),
                                  std::string(4097, '5'),
                                  std::string(70000, '7')};
    std::mt19937_64 rng(11);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        for (int i = 0, n = int(rng() % 40); i < n; ++i) {
            if (rng() % 3 == 0) {
                for (int k = 0, m = int(1 + rng() % 20); k < m; ++k) text += "0123456789ABCDEFabcdef\n"[rng() % 23];
            } else {
                text += pieces[rng() % std::size(pieces)];
            }
            if (rng() % 8 != 0) text += '\n';
        }
        if (round % 10 == 0) text += std::string(4095 - (round / 10), '6');  // unended last line near the kept length
        WriteExeFile("c.txt", text);
        const std::string path = ExeFilePathUtf8("c.txt");
        std::vector<uint64_t> back;
        ASSERT_TRUE(ForEachCandidateAddress(path, [&](uint64_t a) { back.push_back(a); }));
        EXPECT_EQ(back, ReadCharByChar(path));
    }
}

// The line reader under every list: lines cut to the length asked, empty ones between two
// line breaks included, an unended last line counted when it is not empty.
TEST_F(CandidateFileTest, TextLinesAreCutToTheirKeptLength) {
    using namespace std::string_literals;
    const struct {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"abc", {"abc"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"abcdefghij\nxy\nklmnop", {"abcd", "xy", "klmn"}},
        {"ab\0cdef\n"s, {"ab\0c"s}},
        {std::string(70000, 'z') + "\nq", {"zzzz", "q"}},
    };
    for (const auto& c : cases) {
        WriteExeFile("c.txt", c.content);
        std::vector<std::string> lines;
        EXPECT_TRUE(ForEachTextLine(exeDir / "c.txt", 4, [&](std::string_view line) { lines.emplace_back(line); }));
        EXPECT_EQ(lines, c.lines) << c.content.substr(0, 20);
    }
    EXPECT_FALSE(ForEachTextLine(exeDir / "missing.txt", 4, [](std::string_view) { ADD_FAILURE(); }));
}

// The three views of one reader over the same files: the address lines of scan-hp and
// findplayer, scan-float's address and bits pairs, and the first line bridge takes.
TEST_F(CandidateFileTest, EachViewReadsTheSameFilesItsOwnWay) {
    using namespace std::string_literals;
    using Pairs = std::vector<std::pair<uint64_t, uint32_t>>;
    constexpr uint64_t kTop = ~uint64_t{0};
    const struct {
        const char* name;
        std::string content;
        std::vector<uint64_t> lines;
        Pairs pairs;
        uint64_t first;
    } cases[] = {
        {"empty", "", {}, {}, 0},
        {"address lines",
         "1A2B3C40\n7FFB21938B08\n",
         {0x1A2B3C40, 0x7FFB21938B08},
         {{0x1A2B3C40, 0xFFFFFFFF}},
         0x1A2B3C40},
        {"scan-float's list",
         "70000 41200000\n70004 41200000\n",
         {0x70000, 0x70004},
         {{0x70000, 0x41200000}, {0x70004, 0x41200000}},
         0x70000},
        {"a lone last word", "70000 41200000 80100", {0x70000}, {{0x70000, 0x41200000}}, 0x70000},
        {"blanks of every kind", "  70000\t\v41200000 \f\n\n", {0x70000}, {{0x70000, 0x41200000}}, 0x70000},
        {"CR LF", "ABCD\r\n12345\r\n", {0xABCD, 0x12345}, {{0xABCD, 0x12345}}, 0xABCD},
        {"NUL bytes inside words", "AB\0CD 1234\n"s, {0xAB}, {{0xAB, 0x1234}}, 0xAB},
        {"a blank first line", "\n5678 9\n", {0x5678}, {{0x5678, 9}}, 0},
        {"a first line of fewer than 4 characters", "AB\nCDEF\n", {0xCDEF}, {{0xAB, 0xCDEF}}, 0xAB},
        {"a number past the first 255 characters", std::string(300, ' ') + "1234\n", {0x1234}, {}, 0},
        {"a digit past the first 4096 characters", std::string(4096, '0') + "1 2\n", {0}, {{0, 2}}, 0},
        {"a line longer than a block", std::string(70000, '7') + "\n1234 2", {kTop, 0x1234}, {{kTop, 0x1234}}, kTop},
        {"binary", "\x01\x02zz\n\xff\xfe 3 \x80"s, {0, 0}, {{0, 0}, {3, 0}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteExeFile("c.txt", c.content);
        std::vector<uint64_t> lines;
        EXPECT_TRUE(ForEachCandidateAddress(ExeFilePathUtf8("c.txt"), [&](uint64_t a) { lines.push_back(a); }));
        EXPECT_EQ(lines, c.lines);
        Pairs pairs;
        EXPECT_TRUE(ForEachAddressAndBits(exeDir / "c.txt", [&](uint64_t a, uint32_t b) { pairs.emplace_back(a, b); }));
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(FirstCandidateAddress(exeDir / "c.txt"), c.first);
    }

    std::filesystem::remove(exeDir / "c.txt");
    EXPECT_FALSE(ForEachAddressAndBits(exeDir / "c.txt", [](uint64_t, uint32_t) { ADD_FAILURE(); }));
    EXPECT_EQ(FirstCandidateAddress(exeDir / "c.txt"), 0u);
}

}  // namespace
