#include <gtest/gtest.h>

#include "app/candidate_file.h"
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

}  // namespace
