/*
 * Checks what RunOstrake prints for help and version: every spelling of help, one page per command
 * built from CommandTable, the usage error for an unknown word, and the version line. The fixture
 * turns elevation off, and each test ends by checking that no report log was written and no
 * elevated relaunch was asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/dispatch.h"
#include "app/entry.h"
#include "app/version.h"
#include "fake/test_support.h"

namespace {

// Help and the version are answered with no game running and without rights, and leave
// no report log behind.
class HelpTest : public FakeMachineTest {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        Fake().elevated = false;
    }
    void ExpectNoLogAndNoRelaunch() {
        EXPECT_FALSE(std::filesystem::exists(exeDir / "ostrake_report.txt"));
        EXPECT_TRUE(Fake().elevatedRuns.empty());
    }
};

TEST_F(HelpTest, EveryWayOfAskingListsEveryCommandWord) {
    // Each spelling must list every CommandTable row as a line that starts with two spaces, then
    // the word, then a space.
    for (const char* word : {"help", "--help", "-h", "/?"}) {
        ConsoleCapture console;
        EXPECT_EQ(RunOstrake({"ostrake.exe", word}), 0) << word;
        const std::string out = console.Out();
        for (const CommandRow& row : CommandTable())
            EXPECT_NE(out.find("\n  " + std::string(row.word) + " "), std::string::npos) << word << ": " << row.word;
        EXPECT_NE(out.find(exeDir.string()), std::string::npos) << "where its files go";
        EXPECT_EQ(console.Err(), "");
    }
    ExpectNoLogAndNoRelaunch();
}

TEST_F(HelpTest, EveryCommandHasItsOwnDescriptionWithAnExample) {
    for (const CommandRow& row : CommandTable()) {
        ConsoleCapture console;
        EXPECT_EQ(RunOstrake({"ostrake.exe", "help", row.word}), 0) << row.word;
        const auto lines = console.OutLines();
        ASSERT_GE(lines.size(), 3u) << row.word;
        // The usage line puts a space between the word and its arguments only when the arguments
        // string is not empty.
        EXPECT_EQ(lines[0], "ostrake " + std::string(row.word) + (*row.arguments ? " " : "") + row.arguments);
        EXPECT_EQ(lines[1], "  " + std::string(row.summary));
        // rfind at position 0 is a starts-with test: the last line must be the example for this
        // same word.
        EXPECT_EQ(lines.back().rfind("  Vi du: ostrake " + std::string(row.word), 0), 0u) << row.word;
    }
    ExpectNoLogAndNoRelaunch();
}

TEST_F(HelpTest, AWordThatIsNoCommandIsAUsageErrorThatListsTheWords) {
    ConsoleCapture console;
    // Exit code 2 marks a usage error. Nothing goes to stdout, and the error line lists the
    // command words, starting with map and including bridge.
    EXPECT_EQ(RunOstrake({"ostrake.exe", "help", "frobnicate"}), 2);
    EXPECT_EQ(console.Out(), "");
    const auto err = console.ErrLines();
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0].rfind("[Ostrake] help: khong co lenh 'frobnicate' (cac lenh: map ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(" bridge "), std::string::npos);
    EXPECT_EQ(err[1], "Cach dung: ostrake help [lenh]   (chi tiet: ostrake help help)");
    ExpectNoLogAndNoRelaunch();
}

TEST_F(HelpTest, VersionNamesTheBuildAndItsCommit) {
    ConsoleCapture console;
    EXPECT_EQ(RunOstrake({"ostrake.exe", "--version"}), 0);
    EXPECT_EQ(console.Out(), std::string("Ostrake ") + BuildVersion() + " (commit " + BuildCommit() + ")\n");
    // The commit string must not be empty, so the version line always names one.
    EXPECT_NE(std::string(BuildCommit()), "");
    ExpectNoLogAndNoRelaunch();
}

}  // namespace
