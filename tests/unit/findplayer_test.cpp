/*
 * Tests FindPlayer, which looks for stat blocks of three 32-bit words {life, max, max} with life
 * not above max. It writes their addresses as bare uppercase hex to player_candidates.txt beside
 * the executable and shows at most thirty of them. Given a candidate file and a new life value, it
 * rereads only those addresses and keeps those whose first word equals the value, then rewrites
 * the file. A directory occupying player_candidates.txt.tmp makes the write fail and leaves the
 * old file as it was.
 */
#include "commands/findplayer.h"

#include <gtest/gtest.h>

#include "game_fixture.h"
#include "support/exe_paths.h"

namespace {

constexpr uint32_t kMax = 1000;

class FindPlayerTest : public GameTest {
protected:
    // Lays the three words out contiguously; both maxima default to kMax, so usually only life
    // varies.
    void WriteBlock(uint64_t address, uint32_t hp, uint32_t m1 = kMax, uint32_t m2 = kMax) {
        const uint32_t block[3] = {hp, m1, m2};
        game->WriteBytes(address, block, sizeof block);
    }
};

TEST_F(FindPlayerTest, BlockRulesAndChunkSeams) {
    game->AddRegion(0x10000, 0x1000);
    // Life 0 qualifies because 0 <= 1000.
    WriteBlock(0x10000, 0);         // {0, M, M}
    // The scan steps by four bytes, so overlapping triples count: 0x1001C reads {0, 1000, 1000}
    // from an untouched zero plus this block's first two words.
    WriteBlock(0x10020, kMax);      // {M, M, M}; the zero before it starts {0, M, M} at 0x1001C
    // Life 1001 exceeds the maximum, and the next block's maxima differ (1000 vs 1001), so neither
    // is listed.
    WriteBlock(0x10040, kMax + 1);  // {M + 1, M, M}: life above its maximum
    WriteBlock(0x10060, 5, kMax, kMax + 1);
    // One 2 MiB region per seam case: blocks wholly inside a chunk are seen, blocks that
    // straddle the 1 MiB seam are not.
    const uint64_t seams[] = {0xFFFF4, 0xFFFF8, 0xFFFFC, 0x100000};
    // A block is 12 bytes. At 0xFFFF4 it ends exactly on the 1 MiB seam and is found. At 0xFFFF8
    // and 0xFFFFC it crosses the seam and is missed. At 0x100000 it lies wholly in the second
    // chunk, giving 0x40100000.
    for (size_t i = 0; i < 4; ++i) {
        const uint64_t base = 0x10000000 * (i + 1);
        game->AddRegion(base, 0x200000);
        WriteBlock(base + seams[i], 700 + static_cast<uint32_t>(i));
    }

    ConsoleCapture console;
    // An empty path with -1 selects a full scan, not a rescan.
    FindPlayer(*reader, kMax, "", -1);
    const Lines shown = {"    0x10000 (HP=0)", "    0x1001C (HP=0)", "    0x10020 (HP=1000)", "    0x100FFFF4 (HP=700)",
                         "    0x40100000 (HP=703)"};
    Lines out = {"[Scan] Dang tim stat block {HP, maxHP, maxHP}...", "[OK] 5 stat block"};
    out.insert(out.end(), shown.begin(), shown.end());
    EXPECT_EQ(console.OutLines(), out);
    EXPECT_EQ(ReadExeFile("player_candidates.txt"), "10000\n1001C\n10020\n100FFFF4\n40100000\n");
    Lines log = {"=== FINDPLAYER maxHP=1000 (full scan) ===", "  [OK] 5 stat block (luu player_candidates.txt)"};
    log.insert(log.end(), shown.begin(), shown.end());
    log.push_back("  Huong dan: mat mau roi chay: findplayer 1000 --rescan <HPmoi>");
    log.push_back("[FINDPLAYER DONE]");
    EXPECT_EQ(ReportLines(), log);
}

TEST_F(FindPlayerTest, RescanKeepsBlocksWhoseLifeNowMatches) {
    game->AddRegion(0x20000, 0x1000);
    // A rescan compares life only, so a block whose maxima changed is still kept.
    WriteBlock(0x20000, 640, 1, 2);  // maxima changed since: still kept
    WriteBlock(0x20010, 641);
    WriteBlock(0x20020, 640);
    // Entries are accepted with or without 0x; 0x90000 lies outside every region, so its read
    // fails and it is dropped.
    WriteExeFile("player_candidates.txt", "20000\n20010\n0x20020\n90000\n");
    const std::string path = ExeFilePathUtf8("player_candidates.txt");

    ConsoleCapture console;
    FindPlayer(*reader, kMax, path, 640);
    EXPECT_EQ(console.OutLines(), (Lines{"[OK] 2 stat block", "    0x20000 (HP=640)", "    0x20020 (HP=640)"}));
    // Only the survivors are written back, with 0x20020 stored without its prefix.
    EXPECT_EQ(ReadExeFile("player_candidates.txt"), "20000\n20020\n");
    EXPECT_EQ(ReportLines().front(), "=== FINDPLAYER rescan HP=640 ===");

    // Nothing matches any more: an empty list, no address lines.
    ConsoleCapture again;
    // -7 matches nothing, so the file is truncated to empty.
    FindPlayer(*reader, kMax, path, -7);
    EXPECT_EQ(again.OutLines(), (Lines{"[OK] 0 stat block"}));
    EXPECT_EQ(ReadExeFile("player_candidates.txt"), "");
}

TEST_F(FindPlayerTest, ShowsAtMostThirtyBlocksWithoutRemark) {
    game->AddRegion(0x30000, 0x1000);
    // Blocks at 16-byte spacing with lives 0 to 30 all qualify; only the first thirty are shown,
    // with no note of the cut, while the file keeps all 31.
    for (uint64_t i = 0; i < 31; ++i) WriteBlock(0x30000 + 16 * i, static_cast<uint32_t>(i));
    ConsoleCapture console;
    FindPlayer(*reader, kMax, "", -1);
    const Lines out = console.OutLines();
    ASSERT_EQ(out.size(), 2u + 30u);
    EXPECT_EQ(out.back(), "    0x301D0 (HP=29)");
    const Lines log = ReportLines();
    EXPECT_EQ(log.size(), 2u + 30u + 2u);
    EXPECT_EQ(log[log.size() - 2], "  Huong dan: mat mau roi chay: findplayer 1000 --rescan <HPmoi>");
    const std::string file = ReadExeFile("player_candidates.txt");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 31);
}

TEST_F(FindPlayerTest, FileErrorsEndTheRun) {
    ConsoleCapture console;
    // A rescan whose file is missing logs the error and creates no file.
    FindPlayer(*reader, kMax, ExeFilePathUtf8("player_candidates.txt"), 5);
    EXPECT_EQ(ReportLines(), (Lines{"=== FINDPLAYER rescan HP=5 ===",
                                    "[ERROR] Khong doc duoc file: " + ExeFilePathUtf8("player_candidates.txt")}));
    EXPECT_FALSE(std::filesystem::exists(exeDir / "player_candidates.txt"));

    WriteExeFile("player_candidates.txt", "ABCDE\n");
    // A directory at the temporary path makes the full scan's write fail; the old content survives
    // and no [OK] line is printed.
    std::filesystem::create_directory(exeDir / "player_candidates.txt.tmp");
    FindPlayer(*reader, kMax, "", -1);
    EXPECT_EQ(ReportLines().back(), "[ERROR] Khong ghi duoc player_candidates.txt");
    EXPECT_EQ(ReadExeFile("player_candidates.txt"), "ABCDE\n");
    EXPECT_EQ(console.OutLines(), (Lines{"[Scan] Dang tim stat block {HP, maxHP, maxHP}..."}));
}

}  // namespace
