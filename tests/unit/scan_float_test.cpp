/*
 * Tests ScanFloat in four modes: "init2" scans a window given as a start and a hex size, "init"
 * scans the allocation holding a reference address, and "moved" or "still" narrow a saved list by
 * comparing current values with the stored ones. Each test builds fake memory through the GameTest
 * fixture and captures the console. It then checks float_candidates.txt, which holds a hex address
 * and the float's bits on each line, and the report lines. Tests that call ScanFloat more than
 * once delete the report in between, so ReportLines shows only the latest run.
 */
#include "commands/scan_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/hex.h"
#include "game_fixture.h"

namespace {

const std::string kInit2Console = "ung vien. Di chuyen nhan vat roi chay 'scan-float moved 1.0'.";

class ScanFloatTest : public GameTest {};

// Only 0.5, 5000 and 10.0 survive, so both bounds are inclusive, while 0.4999 and 5000.001 fall
// just outside and zero, negatives, NaN and infinity are dropped. 10.0 sits at index 6, which
// gives 0x50000 + 4 × 6 = 0x50018.
TEST_F(ScanFloatTest, InitialScanKeepsFiniteValuesFromHalfTo5000) {
    const float values[] = {0.5f,
                            5000.0f,
                            0.4999f,
                            5000.001f,
                            0.0f,
                            -1.0f,
                            10.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    game->AddRegion(0x50000, 0x1000);
    for (size_t i = 0; i < std::size(values); ++i) game->Write<float>(0x50000 + 4 * i, values[i]);
    // 7.0 lies inside the range and the window but is not listed, so the scan reads only
    // 4-byte-aligned words.
    game->Write<float>(0x50102, 7.0f);  // unaligned

    ConsoleCapture console;
    // The size is hex even without a prefix: "1000" is reported as size=0x1000. The start takes
    // either "0x50000" or bare hex ("61800" below).
    ScanFloat(*reader, "init2", "0x50000", "1000");
    EXPECT_EQ(console.OutLines(), (Lines{"[OK] 3 " + kInit2Console}));
    EXPECT_EQ(ReadExeFile("float_candidates.txt"), "50000 3F000000\n50004 459C4000\n50018 41200000\n");
    EXPECT_EQ(ReportLines(), (Lines{"=== SCAN-FLOAT INIT2 window=0x50000 size=0x1000 ===",
                                    "  [OK] 3 float ung vien (luu float_candidates.txt)", "[SCAN-FLOAT DONE]"}));
}

// A region query answers from the page of the address asked about (as VirtualQueryEx does),
// so the window's first region is scanned from the page that holds the window's start.
TEST_F(ScanFloatTest, WindowScanStartsAtThePageOfItsStart) {
    game->AddRegion(0x60000, 0x3000);
    game->Write<float>(0x60000, 1.0f);  // below the window's page, same region
    game->Write<float>(0x61000, 5.0f);  // below the window, on its page
    game->Write<float>(0x62000, 2.0f);  // inside
    game->AddRegion(0x63000, 0x1000, kPageNoAccess);
    game->Write<float>(0x63000, 3.0f);
    game->AddRegion(0x64000, 0x1000);
    game->Write<float>(0x64800, 4.0f);  // past the window
    ConsoleCapture console;
    // The window is 0x61800 + 0x3000 = 0x64800 and the end is exclusive, so 4.0 at 0x64800 is left
    // out. 5.0 at 0x61000 is kept because the scan starts at the page 0x61000, and 1.0 at 0x60000
    // lies before that page.
    ScanFloat(*reader, "init2", "61800", "3000");
    EXPECT_EQ(ReadExeFile("float_candidates.txt"), "61000 40A00000\n62000 40000000\n");

    // Without a size the window is empty.
    ScanFloat(*reader, "init2", "61000", "");
    // An empty size writes an empty list and a count of 0 rather than failing.
    EXPECT_EQ(ReadExeFile("float_candidates.txt"), "");
    EXPECT_EQ(console.OutLines().back(), "[OK] 0 " + kInit2Console);
}

// A size that reaches past the top of the address space scans to the top instead of
// wrapping round to an empty window.
TEST_F(ScanFloatTest, AWindowPastTheTopOfMemoryEndsThere) {
    game->AddRegion(0x60000, 0x1000);
    game->Write<float>(0x60000, 1.0f);
    game->AddRegion(0x7FFF00000000, 0x1000);
    game->Write<float>(0x7FFF00000000, 2.0f);
    ConsoleCapture console;
    // 0x61000 + 0xFFFFFFFFFFFFFFFF overflows, and the window is clamped to the top instead. The
    // report echoes the size as it was given.
    ScanFloat(*reader, "init2", "61000", "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(ReadExeFile("float_candidates.txt"), "7FFF00000000 40000000\n");
    EXPECT_EQ(ReportLines().front(), "=== SCAN-FLOAT INIT2 window=0x61000 size=0xFFFFFFFFFFFFFFFF ===");
}

TEST_F(ScanFloatTest, InitSpansTheAllocationUntilPast256MiB) {
    // One allocation: 256 MiB less a page (reserved), then single committed pages.
    const uint64_t a = 0x40000000;
    // Spans grow from the allocation base: 0xFFFF000, then 0x10000000 (exactly 256 MiB, so the
    // walk goes on), then 0x10001000, which passes 256 MiB and ends the walk. The page at a +
    // 0x10001000 and the allocation at a - 0x1000 are never read.
    game->AddRegion(a, 0xFFFF000, kPageReadWrite, kMemPrivate, kMemReserve, a);
    game->AddRegion(a + 0xFFFF000, 0x1000, kPageReadWrite, kMemPrivate, kMemCommit, a);   // span 256 MiB: go on
    game->AddRegion(a + 0x10000000, 0x1000, kPageReadWrite, kMemPrivate, kMemCommit, a);  // past it: last
    game->AddRegion(a + 0x10001000, 0x1000, kPageReadWrite, kMemPrivate, kMemCommit, a);
    game->AddRegion(a - 0x1000, 0x1000);  // another allocation before it
    for (uint64_t at : {a + 0xFFFF000, a + 0x10000000, a + 0x10001000, a - 0x1000}) game->Write<float>(at, 2.5f);

    ConsoleCapture console;
    // The reference 0x4FFFF010 only picks the allocation. The scan starts at its base 0x40000000
    // and finds the two floats at 0x4FFFF000 and 0x50000000.
    ScanFloat(*reader, "init", "4FFFF010", "");
    EXPECT_EQ(console.OutLines(), (Lines{"[OK] 2 ung vien. Hay DI CHUYEN nhan vat roi chay 'scan-float moved 1.0'."}));
    EXPECT_EQ(ReadExeFile("float_candidates.txt"), "4FFFF000 40200000\n50000000 40200000\n");
    EXPECT_EQ(ReportLines(),
              (Lines{"=== SCAN-FLOAT INIT ref=0x4FFFF010 ===", "  Allocation: base=0x40000000 span=0x10001000",
                     "  [OK] 2 float ung vien (luu float_candidates.txt)", "[SCAN-FLOAT DONE]"}));

    std::filesystem::remove(exeDir / "ostrake_report.txt");
    // With no region at the reference, the report ends at the error, with no allocation line.
    ScanFloat(*reader, "init", "7FFFFFFF0000", "");
    EXPECT_EQ(ReportLines(), (Lines{"=== SCAN-FLOAT INIT ref=0x7FFFFFFF0000 ===", "[ERROR] VirtualQueryEx that bai"}));
}

TEST_F(ScanFloatTest, MovedAndStillSplitOnTheDelta) {
    game->AddRegion(0x70000, 0x1000);
    game->Write<float>(0x70000, 11.0f);  // moved by 1.0
    game->Write<float>(0x70004, 10.5f);  // moved by 0.5
    game->Write<float>(0x70008, std::numeric_limits<float>::quiet_NaN());
    // Every entry stores 41200000, the bits of 10.0. 0x90000 is not mapped, so it is dropped in
    // every mode, and so is the NaN at 0x70008.
    const std::string list = "70000 41200000\n70004 41200000\n70008 41200000\n90000 41200000\n";
    struct Case {
        const char* mode;
        std::string file;
        Lines log;
    };
    // moved keeps a change of at least delta (|11 - 10| = 1.0 equals delta 1.0). still keeps a
    // smaller one (0.5). Each kept entry is rewritten with its current bits. "Moved" is not read
    // as "moved": it narrows as still and its header says STILL.
    const Case cases[] = {
        {"moved",
         "70000 41300000\n",
         {"=== SCAN-FLOAT MOVED delta=1.000000 ===", "  [OK] con 1 ung vien", "    0x70000 = 11.000",
          "[SCAN-FLOAT DONE]"}},
        {"still",
         "70004 41280000\n",
         {"=== SCAN-FLOAT STILL delta=1.000000 ===", "  [OK] con 1 ung vien", "    0x70004 = 10.500",
          "[SCAN-FLOAT DONE]"}},
        {"Moved",
         "70004 41280000\n",
         {"=== SCAN-FLOAT STILL delta=1.000000 ===", "  [OK] con 1 ung vien", "    0x70004 = 10.500",
          "[SCAN-FLOAT DONE]"}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh list, because narrowing overwrites the file.
        WriteExeFile("float_candidates.txt", list);
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        ConsoleCapture console;
        ScanFloat(*reader, c.mode, "1.0", "");
        EXPECT_EQ(console.OutLines(), (Lines{"[OK] con 1 ung vien"})) << c.mode;
        EXPECT_EQ(ReadExeFile("float_candidates.txt"), c.file) << c.mode;
        EXPECT_EQ(ReportLines(), c.log) << c.mode;
    }
}

TEST_F(ScanFloatTest, NarrowingComparesWithTheStoredValuesAndShowsTwenty) {
    game->AddRegion(0x80000, 0x1000);
    std::string list;
    for (uint64_t i = 0; i < 21; ++i) {
        game->Write<float>(0x80000 + 4 * i, 3.0f);
        list += HexU64(0x80000 + 4 * i) + " 40000000\n";
    }
    // 21 entries store 2.0 while memory holds 3.0. The trailing "80100" has no bits field and adds
    // no entry.
    WriteExeFile("float_candidates.txt", list + "80100");  // a lone last word is ignored
    ConsoleCapture console;
    ScanFloat(*reader, "moved", "1", "");
    Lines log = ReportLines();
    // The report has a header, the count, 20 value lines and the done marker, so the 21st
    // candidate, 0x80050, is not shown. log[21] is the 20th: 0x80000 + 4 × 19 = 0x8004C.
    ASSERT_EQ(log.size(), 1u + 1u + 20u + 1u);
    EXPECT_EQ(log[2], "    0x80000 = 3.000");
    EXPECT_EQ(log[21], "    0x8004C = 3.000");
    // The list now holds 3.0: standing still keeps all of them.
    ScanFloat(*reader, "still", "0.5", "");
    EXPECT_EQ(console.OutLines(), (Lines{"[OK] con 21 ung vien", "[OK] con 21 ung vien"}));
}

TEST_F(ScanFloatTest, FileErrors) {
    ConsoleCapture console;
    // With no list to read, the report holds only the error, with no header, and the file is not
    // created.
    ScanFloat(*reader, "moved", "1.0", "");
    EXPECT_EQ(ReportLines(), (Lines{"[ERROR] Khong doc duoc float_candidates.txt"}));
    EXPECT_FALSE(std::filesystem::exists(exeDir / "float_candidates.txt"));

    // A list that cannot be written is reported, not counted as saved; the old one stays.
    WriteExeFile("float_candidates.txt", "70000 41200000\n");
    // A directory in the temporary file's place stops the write. The list is written through
    // float_candidates.txt.tmp, so the old file survives a failed write.
    std::filesystem::create_directory(exeDir / "float_candidates.txt.tmp");
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    ScanFloat(*reader, "still", "1.0", "");
    EXPECT_EQ(ReportLines(), (Lines{"=== SCAN-FLOAT STILL delta=1.000000 ===",
                                    "[ERROR] Khong ghi duoc float_candidates.txt (loi 2)"}));
    EXPECT_EQ(console.Out(), "");
    EXPECT_EQ(ReadExeFile("float_candidates.txt"), "70000 41200000\n");
}

}  // namespace
