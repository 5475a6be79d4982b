/*
 * Tests ReadAll, which takes a text file of hex addresses one per line, reads a 32-bit word at
 * each and shows "address = value" in file order. Readable values go to both console and report,
 * and unreadable ones only to the report. A missing file is only logged.
 */
#include "commands/readall.h"

#include <gtest/gtest.h>

#include "game_fixture.h"
#include "support/exe_paths.h"

namespace {

class ReadAllTest : public GameTest {};

TEST_F(ReadAllTest, ShowsEachReadableLineInFileOrder) {
    game->AddRegion(0x7FF6A1B20000, 0x1000);
    // 4000000000 is above the signed 32-bit range, so the expected text shows the word is printed
    // unsigned.
    game->Write<uint32_t>(0x7FF6A1B20010, 4000000000u);
    game->AddRegion(0x20000, 0x1000);
    game->Write<uint32_t>(0x20000, 7);
    // The lines cover an address without a prefix, one with "0x", two malformed lines, and an
    // address followed by other text.
    WriteExeFile("list.txt", "20000\n0x7FF6A1B20010\nABC\nzzzz\n20000 again\n");
    const std::string path = ExeFilePathUtf8("list.txt");

    ConsoleCapture console;
    ReadAll(*reader, path);
    const Lines shown = {"  0x20000 = 7", "  0x7FF6A1B20010 = 4000000000"};
    EXPECT_EQ(console.OutLines(), (Lines{shown[0], shown[1], shown[0]}));
    // The two malformed lines leave a single unreadable entry at 0x0 in the log and nothing on the
    // console, and the repeated 20000 is read again.
    EXPECT_EQ(ReportLines(), (Lines{"=== READALL (" + path + ") ===", shown[0], shown[1], "  0x0 = <khong doc duoc>",
                                    shown[0], "[READALL DONE]"}));
}

TEST_F(ReadAllTest, MissingFileIsLoggedOnly) {
    ConsoleCapture console;
    ReadAll(*reader, "no/such/file.txt");
    EXPECT_EQ(console.Out(), "");
    EXPECT_EQ(ReportLines(),
              (Lines{"=== READALL (no/such/file.txt) ===", "[ERROR] Khong doc duoc file: no/such/file.txt"}));
}

}  // namespace
