/*
 * Tests ScanHp, which looks for a 32-bit value in game memory. It runs as a full scan over the
 * regions, as a rescan that keeps listed addresses still holding the value, or as a rescan-changed
 * that keeps those no longer holding it. Each mode writes hp_candidates.txt, one upper-case hex
 * address per line, through a .tmp file. The report gives a header, progress lines, the count, at
 * most 30 addresses, a remainder line and the guide line, then the done marker.
 */
#include "commands/scan_hp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/hex.h"
#include "game_fixture.h"
#include "support/exe_paths.h"

namespace {

constexpr uint32_t kLife = 1234;
// Every report that writes a list successfully ends with this guide line before "[SCAN DONE]".
const std::string kGuide =
    "  Huong dan: de nhan vat mat/hoi mau roi chay: ostrake.exe scan-hp <soMoi> --rescan hp_candidates.txt";

class ScanHpTest : public GameTest {};

TEST_F(ScanHpTest, FullScanSweepsRegionsUpTo512MiBAndLogsProgress) {
    // A page-sized region (the total stays 0 MB), a region of exactly 512 MiB, one a page
    // larger (skipped, adds no megabytes), a guarded and a reserved one, then 1 MiB more.
    game->AddRegion(0x10000, 0x1000);
    // The hit at 0x10008 is listed while the one at 0x10012 is not, since only 4-byte-aligned
    // words are compared.
    game->Write<uint32_t>(0x10008, kLife);
    game->Write<uint32_t>(0x10012, kLife);  // not 4-byte aligned
    game->AddRegion(0x100000000, 0x20000000);
    // The last aligned word of a 512 MiB region is still found, so a region of exactly 512 MiB is
    // scanned to its end.
    game->Write<uint32_t>(0x100000000 + 0x1FFFFFFC, kLife);
    game->AddRegion(0x200000000, 0x20001000);
    game->Write<uint32_t>(0x200000000, kLife);
    game->AddRegion(0x300000000, 0x1000, kPageReadWrite | kPageGuard);
    game->Write<uint32_t>(0x300000000, kLife);
    game->AddRegion(0x300010000, 0x1000, kPageReadWrite, kMemPrivate, kMemReserve);
    game->AddRegion(0x400000000, 0x100000, kPageExecuteRead, kMemImage);
    // Image memory that is only execute-read is still scanned, yet the expected report shows
    // progress only at 0 MB and 512 MB.
    game->Write<uint32_t>(0x4000FFFFC, kLife);

    ConsoleCapture console;
    ScanHp(*reader, kLife, "", "");
    EXPECT_EQ(console.OutLines(),
              (Lines{"[Scan] Dang quet toan bo bo nho game... co the mat 30-90 giay.", "  Ket qua: 3 ung vien"}));
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "10008\n11FFFFFFC\n4000FFFFC\n");
    EXPECT_EQ(ReportLines(), (Lines{"=== SCAN-HP value=1234 (full scan) ===", "  [progress] 0 MB, 1 ung vien",
                                    "  [progress] 512 MB, 2 ung vien", "  [OK] Da ghi 3 ung vien vao hp_candidates.txt",
                                    "  Ket qua: 3 ung vien", "    0x10008", "    0x11FFFFFFC", "    0x4000FFFFC",
                                    kGuide, "[SCAN DONE]"}));
}

TEST_F(ScanHpTest, FailedChunkIsSkippedAndTheNextChunkStillRead) {
    game->AddRegion(0x10000000, 0x300000);
    for (uint64_t chunk = 0; chunk < 3; ++chunk) game->Write<uint32_t>(0x10000000 + chunk * 0x100000 + 8, kLife);
    // Four unreadable bytes cost the whole second MiB, including the hit at 0x10100008. The first
    // and third MiB are read as separate chunks, so their hits remain.
    game->MakeUnreadable(0x10180000, 4);
    ConsoleCapture console;
    ScanHp(*reader, kLife, "", "");
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "10000008\n10200008\n");
}

TEST_F(ScanHpTest, ScanForZeroListsEveryAlignedWord) {
    // 64K words of zeros: far more text than one write block holds.
    game->AddRegion(0x1000000, 0x40000);
    ConsoleCapture console;
    ScanHp(*reader, 0, "", "");
    std::string expected;
    for (uint64_t a = 0x1000000; a < 0x1040000; a += 4) expected += HexU64(a) + "\n";
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), expected);
    // The report lines are the header, one progress line, the write line and the count (0..3),
    // then 30 addresses (4..33). Index 34 gives the remainder 65536 - 30 = 65506, since 0x40000 /
    // 4 = 65536 words.
    EXPECT_EQ(ReportLines()[34], "    ... va 65506 dia chi khac trong hp_candidates.txt");
}

TEST_F(ScanHpTest, LogShowsThirtyAddressesThenTheRemainder) {
    for (const size_t count : {30u, 31u}) {
        // Each count needs an empty machine and an empty directory, since the second pass would
        // otherwise find the first pass's list and writes.
        TearDown();  // a fresh machine and directory for each count
        SetUp();
        game->AddRegion(0x20000, 0x1000);
        for (size_t i = 0; i < count; ++i) game->Write<uint32_t>(0x20000 + 4 * i, kLife);
        ConsoleCapture console;
        ScanHp(*reader, kLife, "", "");
        Lines expected = {
            "=== SCAN-HP value=1234 (full scan) ===", "  [progress] 0 MB, " + std::to_string(count) + " ung vien",
            "  [OK] Da ghi " + std::to_string(count) + " ung vien vao hp_candidates.txt",
            "  Ket qua: " + std::to_string(count) + " ung vien"};
        for (size_t i = 0; i < 30; ++i) expected.push_back("    0x" + HexU64(0x20000 + 4 * i));
        // Exactly 30 hits print no remainder line. With 31, one address is left for the file.
        if (count == 31) expected.push_back("    ... va 1 dia chi khac trong hp_candidates.txt");
        expected.push_back(kGuide);
        expected.push_back("[SCAN DONE]");
        EXPECT_EQ(ReportLines(), expected) << count;
    }
}

TEST_F(ScanHpTest, RescanOfTheGuideLineFileNarrowsItInPlace) {
    game->AddRegion(0x1A2B0000, 0x10000);
    game->Write<uint32_t>(0x1A2B3C40, 1180);
    game->Write<uint32_t>(0x1A2B3C44, 1234);
    // Three spellings of one address, a short line, a duplicate, an unreadable address.
    WriteExeFile("hp_candidates.txt", "1A2B3C40\n0x1A2B3C40\n1A2B3C40 old\nABC\n1A2B3C44\n50000\n1A2B3C40\n");
    const std::string path = ExeFilePathUtf8("hp_candidates.txt");

    ConsoleCapture console;
    // The rescan reads the path given and writes hp_candidates.txt. Here the two are the same
    // file, so it is narrowed in place and entries are written back in bare upper-case hex.
    ScanHp(*reader, 1180, path, "");
    EXPECT_EQ(console.OutLines(), (Lines{"  Ket qua: 4 ung vien"}));
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "1A2B3C40\n1A2B3C40\n1A2B3C40\n1A2B3C40\n");
    EXPECT_EQ(ReportLines(),
              (Lines{"=== SCAN-HP rescan value=1180 ===", "  [OK] Da ghi 4 ung vien vao hp_candidates.txt",
                     "  Ket qua: 4 ung vien", "    0x1A2B3C40", "    0x1A2B3C40", "    0x1A2B3C40", "    0x1A2B3C40",
                     kGuide, "[SCAN DONE]"}));
    EXPECT_FALSE(std::filesystem::exists(exeDir / "hp_candidates.txt.tmp"));
}

TEST_F(ScanHpTest, ChangedRescanKeepsWordsThatLeftTheValue) {
    game->AddRegion(0x30000, 0x1000);
    game->Write<uint32_t>(0x30000, 1234);                    // still the old value: dropped
    game->Write<uint32_t>(0x30004, 999);                     // changed: kept
    game->Write<uint32_t>(0x30008, 0);                       // changed: kept
    WriteExeFile("in.txt", "30000\n30004\n30008\n90000\n");  // 90000 cannot be read
    ConsoleCapture console;
    // rescan-changed reads in.txt and still writes hp_candidates.txt. 0x30000 is dropped for still
    // holding 1234, and 0x90000 because it cannot be read.
    ScanHp(*reader, 1234, "", ExeFilePathUtf8("in.txt"));
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "30004\n30008\n");
    EXPECT_EQ(ReportLines().front(), "=== SCAN-HP rescan-changed (bo dia chi van == 1234) ===");
}

TEST_F(ScanHpTest, EmptyRescanRewritesAnEmptyList) {
    WriteExeFile("hp_candidates.txt", "");
    ConsoleCapture console;
    // An empty input is not an error: the empty list is written and the report gives a count of 0.
    ScanHp(*reader, 5, ExeFilePathUtf8("hp_candidates.txt"), "");
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "");
    EXPECT_EQ(ReportLines(), (Lines{"=== SCAN-HP rescan value=5 ===", "  [OK] Da ghi 0 ung vien vao hp_candidates.txt",
                                    "  Ket qua: 0 ung vien", kGuide, "[SCAN DONE]"}));
}

TEST_F(ScanHpTest, FileErrorsLeaveTheOldListUntouched) {
    WriteExeFile("hp_candidates.txt", "ABCDE\n");
    {
        ConsoleCapture console;
        ScanHp(*reader, 5, ExeFilePathUtf8("missing.txt"), "");
        // A failed read prints nothing to the console. The report names the full path that was
        // given.
        EXPECT_EQ(console.Out(), "");
    }
    EXPECT_EQ(ReportLines(), (Lines{"=== SCAN-HP rescan value=5 ===",
                                    "[ERROR] Khong doc duoc file ung vien: " + ExeFilePathUtf8("missing.txt")}));

    // The temporary file cannot be created: the list is not written.
    std::filesystem::create_directory(exeDir / "hp_candidates.txt.tmp");
    std::filesystem::remove(exeDir / "ostrake_report.txt");
    ConsoleCapture console;
    // The full scan still prints its start line, but the failed temporary file stops the count
    // from being printed or the list replaced.
    ScanHp(*reader, 5, "", "");
    EXPECT_EQ(console.OutLines(), (Lines{"[Scan] Dang quet toan bo bo nho game... co the mat 30-90 giay."}));
    EXPECT_EQ(ReportLines(),
              (Lines{"=== SCAN-HP value=5 (full scan) ===", "[ERROR] Khong ghi duoc hp_candidates.txt (loi 2)"}));
    EXPECT_EQ(ReadExeFile("hp_candidates.txt"), "ABCDE\n");
}

}  // namespace
