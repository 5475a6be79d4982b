/*
 * Checks that QuoteWindowsArgument wraps each argument in double quotes and escapes embedded
 * quotes. Backslashes are doubled only when a quote follows them, as in "C:\dir\\".
 * JoinWindowsArguments joins the quoted arguments with single spaces, and an empty list gives
 * empty text.
 */
#include "platform/windows/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteWindowsArgument, FollowsTheSplittingRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"map", "\"map\""},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\b", "\"a\\b\""},
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(QuoteWindowsArgument(argument), quoted) << argument;
    EXPECT_EQ(JoinWindowsArguments({"scan-hp", "1 2"}), "\"scan-hp\" \"1 2\"");
    EXPECT_EQ(JoinWindowsArguments({}), "");
}

}  // namespace
