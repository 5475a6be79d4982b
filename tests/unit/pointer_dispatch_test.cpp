/*
 * Checks that ParseCommand and RunCommand send each command word to its command. For each row the
 * report is cleared, the words run after a program name, and the report's first line must be that
 * command's header showing the parsed arguments.
 */
#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "pointer_test_support.h"

namespace {

class PointerDispatchTest : public PointerGameTest {};

TEST_F(PointerDispatchTest, EachWordRunsItsCommandWithTheParsedArguments) {
    // Bare digits read as hex; ptrdeep with no more words shows 0x2000 and 6, and -2 comes through
    // unchanged.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"entscan", "0x50000000"}, "=== ENTSCAN statAddr=0x50000000 ==="},
        {{"ptrscan", "50000000"}, "=== PTRSCAN target=0x50000000 ==="},
        {{"ptrdeep", "50000000"}, "=== PTRDEEP target=0x50000000 maxOff=0x2000 maxDepth=6 ==="},
        {{"ptrdeep", "50000000", "400", "-2"}, "=== PTRDEEP target=0x50000000 maxOff=0x400 maxDepth=-2 ==="},
        {{"bridge", "0x50000000"}, "=== BRIDGE SEARCH target=0x50000000 ==="},
    };
    for (const auto& [words, header] : rows) {
        ClearReport();
        std::vector<std::string> args = {"ostrake.exe"};
        args.insert(args.end(), words.begin(), words.end());
        ConsoleCapture console;
        RunCommand(Target(), ParseCommand(args));
        const std::vector<std::string> lines = ReportLines();
        ASSERT_FALSE(lines.empty()) << words[0];
        EXPECT_EQ(lines.front(), header);
    }
}

}  // namespace
