/*
 * Tests the helpers behind the report log: HexU64 text, the executable's directory found from its
 * path, AppendReport adding to ostrake_report.txt beside the executable, PrintAndLog and
 * LogAndPrint writing to both console and log, and ReadFileAt reading an exact span.
 */
#include "support/report_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "core/hex.h"
#include "fake/test_support.h"
#include "platform/platform.h"
#include "support/exe_paths.h"

namespace {

TEST(HexU64, Forms) {
    // Uppercase digits with no "0x" prefix and no leading zeros, so zero is the single digit "0".
    EXPECT_EQ(HexU64(0), "0");
    EXPECT_EQ(HexU64(0x7FF6A1B20000), "7FF6A1B20000");
    EXPECT_EQ(HexU64(0xFFFFFFFFFFFFFFFF), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(HexU64(0xA), "A");
}

class ReportLogTest : public FakeMachineTest {};

TEST_F(ReportLogTest, DirectoryIsTheTextBeforeTheLastSeparator) {
    Fake().executablePath = "/games/tools/ostrake";
    EXPECT_EQ(ExeDirectoryUtf8(), "/games/tools");
    // The cut is at the last separator of either kind, so a '/' after backslashes still counts.
    Fake().executablePath = "C:\\tools\\x/ostrake.exe";
    EXPECT_EQ(ExeDirectoryUtf8(), "C:\\tools\\x");
    Fake().executablePath = "ostrake.exe";
    // A path with no separator gives ".".
    EXPECT_EQ(ExeDirectoryUtf8(), ".");
}

TEST_F(ReportLogTest, EntriesAppendInOrderAndKeepEarlierContent) {
    WriteExeFile("ostrake_report.txt", "old\n");
    AppendReport("first");
    AppendReport("two\nlines");
    // Earlier content is kept, and each entry ends with a newline even when it holds newlines
    // itself.
    EXPECT_EQ(ReadExeFile("ostrake_report.txt"), "old\nfirst\ntwo\nlines\n");
}

TEST_F(ReportLogTest, PrintAndLogOrders) {
    ConsoleCapture console;
    PrintAndLog("a");
    LogAndPrint("b");
    EXPECT_EQ(console.Out(), "a\nb\n");
    // Either order leaves the same text on the console and in the log.
    EXPECT_EQ(ReportLines(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ReportLogTest, LogThatCannotBeOpenedStillPrints) {
    // The executable is placed in a directory that does not exist, so the report cannot be opened.
    Fake().executablePath = exeDir / "missing-dir" / "ostrake.exe";
    ConsoleCapture console;
    LogAndPrint("still shown");
    EXPECT_EQ(console.Out(), "still shown\n");
}

TEST_F(ReportLogTest, ReadFileAtIsExact) {
    WriteExeFile("f.bin", std::string(100, 'x'));
    std::FILE* file = platform::OpenFile(exeDir / "f.bin", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[20];
    // 80 + 20 = 100 ends exactly at the file's end, while 90 + 20 = 110 would run 10 bytes past
    // it, and a negative offset is refused.
    EXPECT_TRUE(ReadFileAt(file, buffer, 20, 80));
    EXPECT_FALSE(ReadFileAt(file, buffer, 20, 90));
    EXPECT_FALSE(ReadFileAt(file, buffer, 4, -1));
    std::fclose(file);
}

}  // namespace
