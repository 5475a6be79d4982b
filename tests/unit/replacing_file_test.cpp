/*
 * Tests ReplacingFile, which opens a temporary file named after the target with ".tmp" added,
 * hands out its stream, and puts it in place of the target only on Commit. Leaving the scope
 * without Commit removes the temporary and keeps the target. Whatever already sits under the
 * temporary name is handled first: a stale file or a symbolic link is replaced, and a directory
 * makes Open fail.
 */
#include "support/replacing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "fake/test_support.h"

namespace {

class ReplacingFileTest : public FakeMachineTest {
protected:
    std::filesystem::path Target() const { return exeDir / "list.txt"; }
    std::filesystem::path Temporary() const { return exeDir / "list.txt.tmp"; }

    // Runs the whole Open, write and Commit cycle, and returns false if either step fails.
    bool Replace(const std::string& text) {
        ReplacingFile file(Target());
        if (!file.Open()) return false;
        std::fputs(text.c_str(), file.Stream());
        return file.Commit();
    }
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyOnCommit) {
    WriteExeFile("list.txt", "old\n");
    {
        ReplacingFile file(Target());
        ASSERT_TRUE(file.Open());
        std::fputs("half", file.Stream());
        // Text written but not committed does not reach the target.
        EXPECT_EQ(ReadExeFile("list.txt"), "old\n");
    }  // never committed: the temporary file goes, the old list stays
    EXPECT_EQ(ReadExeFile("list.txt"), "old\n");
    // The destructor removed the uncommitted temporary file.
    EXPECT_FALSE(std::filesystem::exists(Temporary()));

    ASSERT_TRUE(Replace("new\n"));
    EXPECT_EQ(ReadExeFile("list.txt"), "new\n");
    EXPECT_FALSE(std::filesystem::exists(Temporary()));
}

// What a killed run leaves under the temporary name is replaced.
TEST_F(ReplacingFileTest, AStaleTemporaryFileIsReplaced) {
    WriteExeFile("list.txt.tmp", "torn lin");
    // The torn leftover content must not appear in front of the new text.
    ASSERT_TRUE(Replace("first\n"));
    EXPECT_EQ(ReadExeFile("list.txt"), "first\n");
    EXPECT_FALSE(std::filesystem::exists(Temporary()));
}

// A link there is removed, not written through: the file it points at stays as it was.
TEST_F(ReplacingFileTest, ALinkUnderTheTemporaryNameIsNotWrittenThrough) {
    WriteExeFile("elsewhere.txt", "not ours\n");
    std::error_code error;
    std::filesystem::create_symlink(exeDir / "elsewhere.txt", Temporary(), error);
    // The platform may refuse to make links, and then there is nothing to check.
    if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    ASSERT_TRUE(Replace("second\n"));
    EXPECT_EQ(ReadExeFile("list.txt"), "second\n");
    // The target ends up a regular file, not a link to the other file.
    EXPECT_FALSE(std::filesystem::is_symlink(Target()));
    EXPECT_EQ(ReadExeFile("elsewhere.txt"), "not ours\n");
}

TEST_F(ReplacingFileTest, ADirectoryInTheWayIsLeftAndNothingIsWritten) {
    WriteExeFile("list.txt", "old\n");
    std::filesystem::create_directory(Temporary());
    // Open fails, so nothing is written, the directory stays and the old target is left as it was.
    EXPECT_FALSE(Replace("new\n"));
    EXPECT_TRUE(std::filesystem::is_directory(Temporary()));
    EXPECT_EQ(ReadExeFile("list.txt"), "old\n");
}

}  // namespace
