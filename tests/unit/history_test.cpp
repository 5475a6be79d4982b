/*
 * Tests the history kept when files are replaced. Each committed ReplacingFile keeps the version
 * it replaces, and Undo puts a kept version back while keeping the replaced one as a new version.
 * ShowHistory lists the versions, and History applies its size bounds and reads and writes its
 * index. Writes go through the fixture's Write, which sets the command line stored with the
 * replaced version before committing.
 */
#include "commands/history.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/undo.h"
#include "fake/test_support.h"
#include "support/exe_paths.h"
#include "support/history.h"
#include "support/replacing_file.h"

namespace {

using Lines = std::vector<std::string>;

class HistoryTest : public FakeMachineTest {
protected:
    // What a command does: the file written whole and put in place.
    void Write(const std::string& name, const std::string& content, const std::string& commandLine = "ostrake x") {
        // Set before Commit, because the entry stored at commit takes this command line; kept[0]
        // below shows the first write's line.
        SetHistoryCommandLine(commandLine);
        ReplacingFile file(ExeFilePath(name));
        ASSERT_TRUE(file.Open());
        std::fputs(content.c_str(), file.Stream());
        ASSERT_TRUE(file.Commit());
    }
    // Captures both streams, so a test can check what Undo printed (said) and what it reported as
    // failing (failed) after each run.
    int RunUndo(UndoOptions options) {
        ConsoleCapture console;
        const int code = Undo(options);
        said = console.OutLines();
        failed = console.ErrLines();
        return code;
    }
    HistoryEntries Kept() const { return ToolHistory().Entries(); }
    Lines said, failed;
};

TEST_F(HistoryTest, EveryReplaceKeepsTheVersionBeforeAndUndoTogglesBack) {
    Write("hp_candidates.txt", "A\nB\n", "ostrake scan-hp 1426");
    Write("hp_candidates.txt", "", "ostrake scan-hp 9 --rescan hp_candidates.txt");
    const HistoryEntries kept = Kept();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].absent) << "the first write created the file";
    EXPECT_EQ(kept[0].commandLine, "ostrake scan-hp 1426");
    // Each entry is the version before a write, tagged with the command that replaced it. Here
    // that is the 4 bytes of A, B and two newlines, replaced by the rescan.
    EXPECT_EQ(kept[1].size, 4u);
    EXPECT_EQ(kept[1].commandLine, "ostrake scan-hp 9 --rescan hp_candidates.txt");
    EXPECT_EQ(kept[1].file, HistoryFileKey(ExeFilePath("hp_candidates.txt")));

    SetHistoryCommandLine("ostrake undo hp_candidates.txt");
    // With no number, the newest kept version (#2) comes back, and the emptied current file is
    // itself kept as #3.
    EXPECT_EQ(RunUndo({.file = "hp_candidates.txt", .number = std::nullopt}), 0);
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "A\nB\n");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("[OK] hp_candidates.txt: da dat lai ban #2 (4 byte, ", 0), 0u) << said[0];
    EXPECT_EQ(said[0].substr(said[0].find(';')),
              "; ban vua thay giu la #3 (ostrake undo hp_candidates.txt de quay lai)");
    // The undo itself can be undone, without naming the file: it changed last.
    EXPECT_EQ(RunUndo({}), 0);
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "");
    EXPECT_EQ(said[0].substr(said[0].find(';')),
              "; ban vua thay giu la #4 (ostrake undo hp_candidates.txt de quay lai)")
        << "a number once given is never given again";
    EXPECT_EQ(RunUndo({}), 0);
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "A\nB\n");
    // Back to before the file was made: it goes (into the history, like any version).
    EXPECT_EQ(RunUndo({.file = "hp_candidates.txt", .number = 1}), 0);
    EXPECT_FALSE(std::filesystem::exists(exeDir / "hp_candidates.txt"));
    // Undoing the deletion restores the content, because the removed file was kept like any other
    // version.
    EXPECT_EQ(RunUndo({}), 0);
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "A\nB\n");
}

TEST_F(HistoryTest, UndoSaysWhatItCannotDo) {
    // Both failures exit 1, print one line to stderr and leave the file as it was.
    EXPECT_EQ(RunUndo({.file = "chains.txt", .number = std::nullopt}), 1);
    EXPECT_EQ(failed, Lines{"[Ostrake] undo: chua co ban cu nao cua chains.txt trong history"});
    Write("chains.txt", "x\n");
    EXPECT_EQ(RunUndo({.file = "chains.txt", .number = 99}), 1);
    EXPECT_EQ(failed, Lines{"[Ostrake] undo: khong co ban #99 cua chains.txt"});
    EXPECT_EQ(ReadExeFile("chains.txt"), "x\n");
}

TEST_F(HistoryTest, TheBoundsDropTheOldestButAlwaysKeepTheNewestOfEachFile) {
    // Tight bounds: at most 100 bytes and 6 versions overall, while the newest 2 versions of each
    // file are kept regardless.
    History history(exeDir / "history", HistoryBounds{.maxBytes = 100, .maxVersions = 6, .keptPerFile = 2});
    auto replace = [&](const std::string& name, const std::string& content) {
        const std::filesystem::path fresh = exeDir / "fresh";
        {
            std::FILE* f = std::fopen(fresh.string().c_str(), "wb");
            std::fputs(content.c_str(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(history.Replace(fresh, exeDir / name, HistoryFileKey(exeDir / name)));
    };
    // The first write creates a.txt (a mark of no bytes), then five more keep a0..a4 at two bytes
    // each, giving six entries.
    for (int i = 0; i < 6; ++i) replace("a.txt", std::string("a").append(std::to_string(i)));
    // b adds its creation mark and then 60 bytes of 'b', making eight entries. The cap of six
    // drops a's creation mark and a0.
    replace("b.txt", std::string(60, 'b'));
    replace("b.txt", std::string(60, 'c'));
    // Six versions at most: the oldest of a go first (b's creation is a mark of no bytes).
    HistoryEntries kept = history.Entries();
    Lines files;
    for (const HistoryEntry& e : kept) files.push_back(std::filesystem::path(e.file).filename().string());
    EXPECT_EQ(files, (Lines{"a.txt", "a.txt", "a.txt", "a.txt", "b.txt", "b.txt"}));
    // Four more writes to b each keep 60 bytes. Both bounds would drop more, but keptPerFile holds
    // a's newest two (2 bytes each) and b's newest two (60 each), so 124 bytes remain.
    for (int i = 0; i < 4; ++i) replace("b.txt", std::string(60, static_cast<char>('d' + i)));
    kept = history.Entries();
    size_t bytes = 0;
    for (const HistoryEntry& e : kept) bytes += e.size;
    EXPECT_EQ(kept.size(), 4u) << "two of each file, though 120 bytes are over the bound";
    EXPECT_EQ(bytes, 2u * 2 + 2 * 60);
    // Only the files the index names are left in the folder.
    size_t stored = 0;
    // Absent marks store no file. After the drops the folder holds index.txt plus one stored file
    // for each of the four kept entries.
    for (const auto& entry : std::filesystem::directory_iterator(exeDir / "history"))
        stored += entry.path().filename() != "index.txt";
    EXPECT_EQ(stored, 4u);
}

TEST_F(HistoryTest, HistoryListsTheVersionsNewestFirstWithTheirCommandLines) {
    // Two versions of chains.txt and one of offsets.toml are made, but only the named file is
    // listed: a line for the current file, then its versions newest first.
    Write("chains.txt", "1\n2\n3\n", "ostrake ptrscan 1000");
    Write("chains.txt", "1\n", "ostrake chains 1426");
    Write("offsets.toml", "x", "ostrake bridge");
    ConsoleCapture console;
    EXPECT_EQ(ShowHistory({.file = "chains.txt"}), 0);
    const Lines out = console.OutLines();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1], "chains.txt  (hien tai: 2 byte, 1 dong)");
    EXPECT_EQ(out[2].substr(0, 4), "  #2");
    // #2 is the 6-byte, 3-line version the chains command replaced, and #1 records that the file
    // did not exist before ptrscan.
    EXPECT_NE(out[2].find("  6 byte, 3 dong  thay boi: ostrake chains 1426"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("  chua co file  thay boi: ostrake ptrscan 1000"), std::string::npos) << out[3];
}

TEST(HistoryIndex, ARoundTripKeepsEveryFieldAndDamagedLinesAreDropped) {
    // nextNumber 8 is above both entry numbers. The second path holds a tab, backslashes and a
    // newline, which must be escaped when written and come back unchanged.
    const HistoryIndex index = {.nextNumber = 8,
                                .entries = {
                                    {.number = 3,
                                     .time = 1765700000,
                                     .size = 12,
                                     .absent = false,
                                     .stored = "3_chains.txt",
                                     .file = "/game/tool/chains.txt",
                                     .commandLine = "ostrake chains 1426"},
                                    {.number = 7,
                                     .time = 0,
                                     .size = 0,
                                     .absent = true,
                                     .stored = "",
                                     .file = "C:\\tool\\a\tb\\\\c\nd.txt",
                                     .commandLine = ""},
                                }};
    const std::string text = FormatHistoryIndex(index);
    const HistoryIndex read = ParseHistoryIndex(text);
    const HistoryEntries& back = read.entries;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].file, index.entries[1].file);
    EXPECT_TRUE(back[1].absent);
    EXPECT_EQ(back[0].stored, "3_chains.txt");
    // Formatting the parsed index reproduces the text exactly, so no field is lost or reordered.
    EXPECT_EQ(FormatHistoryIndex(read), text);

    // Of the six added lines only the CRLF one survives, with its trailing CR stripped from the
    // command line. Each bad line is dropped on its own without losing the lines around it.
    const std::string damaged = text +
                                "9\t1\t5\t../../evil\t/x\tc\n"  // a stored name that leads out of the folder
                                "10\tnow\t5\t10_a\t/x\tc\n"     // not a number
                                "3\t1\t5\t3_again\t/x\tc\n"     // a number already taken
                                "11\t1\t5\t11_a\t/x\n"          // a field short
                                "12\t1\t5\t12_a\t/x\tc\\q\n"    // an unknown escape
                                "13\t1\t5\t13_a\t/x\tc\r\n";    // CR LF, as Windows writes it
    const HistoryIndex kept = ParseHistoryIndex(damaged);
    ASSERT_EQ(kept.entries.size(), 3u);
    EXPECT_EQ(kept.entries[2].number, 13u);
    EXPECT_EQ(kept.entries[2].commandLine, "c");
    // nextNumber rises to one past the largest number read (13), above the 8 the index was written
    // with.
    EXPECT_EQ(kept.nextNumber, 14u);
    // The first line is checked: once it is replaced, no entry is read even though the rest of the
    // text is intact.
    EXPECT_TRUE(ParseHistoryIndex("not an index\n" + text.substr(text.find('\n') + 1)).entries.empty());
}

}  // namespace
