#include <gtest/gtest.h>

#include "app/candidate_file.h"

#include <cstdio>
#include <random>
#include "app/report_log.h"
#include "fake/test_support.h"
#include "platform/platform.h"

namespace {

TEST(CandidateLine, Grammar) {
    const std::pair<const char*, uint64_t> named[] = {
        {"1A2B3C40", 0x1A2B3C40}, {"0x1A2B3C40", 0x1A2B3C40}, {"1A2B3C40 word", 0x1A2B3C40},
        {"  0x7FF6A1B20000", 0x7FF6A1B20000}, {"zzzz", 0},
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

// The reading rule as fgets into a 4096-byte buffer, the pieces appended as C strings.
std::vector<uint64_t> ReadLikeFgets(const std::string& path) {
    std::vector<uint64_t> out;
    std::FILE* file = platform::OpenFile(PathFromUtf8(path), "r");
    std::string line;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, file)) {
        line += chunk;
        if ((line.empty() || line.back() != '\n') && !std::feof(file)) continue;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        uint64_t address = 0;
        if (ParseCandidateLine(line, address)) out.push_back(address);
        line.clear();
    }
    std::fclose(file);
    return out;
}

// Files read in large blocks give the addresses of the line-by-line reading, odd files
// included: lines of every length around the 4095-byte pieces, NUL bytes, carriage
// returns, blank lines, an unended or exactly piece-sized last line.
TEST_F(CandidateFileTest, BlockReadingCutsLinesAsLineReadingDoes) {
    const std::string pieces[] = {"7FFB21938B08", "0x1A2B", "abc", "", "\r", "1A2B3C40 9", "12345678901234567",
                                  "FFFFFFFFFFFFFFFF", "-5000", "  4000", "A\rB", std::string("AB\0CD", 5),
                                  std::string(4094, '3'), std::string(4095, '4'), std::string(4096, '5')};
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
        if (round % 10 == 0) text += std::string(4095 - (round / 10), '6');  // last line near a piece
        WriteExeFile("c.txt", text);
        const std::string path = ExeFilePathUtf8("c.txt");
        std::vector<uint64_t> back;
        ASSERT_TRUE(ForEachCandidateAddress(path, [&](uint64_t a) { back.push_back(a); }));
        EXPECT_EQ(back, ReadLikeFgets(path));
    }
}

}  // namespace
