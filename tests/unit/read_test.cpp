/*
 * Tests DumpMemory and HexDump against a fake game that has one 0x2000-byte region holding a
 * repeating A–Z pattern. Each dump writes a header and rows of 16 bytes to the report log. Each
 * row shows the address, two groups of eight hex bytes and a text column. A successful dump prints
 * nothing on the console, while a failed one prints a failure line on the console and logs one.
 * Counts above 4096 are cut to 4096.
 */
#include "commands/read.h"

#include <gtest/gtest.h>

#include "game_fixture.h"

namespace {

class ReadMemoryTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddRegion(0x10000, 0x2000);
        // Byte i holds 0x41 + i % 26, so offset 0 is 'A', offset 25 is 'Z' and offset 26 is 'A'
        // again.
        for (int i = 0; i < 0x2000; ++i)
            game->Write<uint8_t>(0x10000 + static_cast<uint64_t>(i), static_cast<uint8_t>(0x41 + i % 26));
        // DEL at offset 2 and a space at offset 3 show that the text column prints 0x7F as '.' and
        // keeps 0x20 as a space ("AB. E").
        game->Write<uint8_t>(0x10002, 0x7F);
        game->Write<uint8_t>(0x10003, 0x20);
    }
};

TEST_F(ReadMemoryTest, TwentyBytesMakeAFullAndAShortRow) {
    ConsoleCapture console;
    DumpMemory(*reader, 0x10000, 20);
    EXPECT_EQ(console.Out(), "");
    // 20 bytes give one full row and a 4-byte row, and the short row's hex column is padded so its
    // text column starts where the full row's does.
    EXPECT_EQ(ReportLines(), (Lines{
                                 "=== READ 0x10000 (20 bytes) ===",
                                 "000000010000  41 42 7F 20 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |AB. EFGHIJKLMNOP|",
                                 "000000010010  51 52 53 54                                       |QRST|",
                                 "",
                             }));
}

TEST_F(ReadMemoryTest, CountsAboveTheCapDump4096Bytes) {
    for (const uint64_t count : {uint64_t{5000}, ~uint64_t{0}}) {
        // The report is removed on each pass so each count is checked against its own log alone.
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        DumpMemory(*reader, 0x10010, count);
        const Lines log = ReportLines();
        // A header, then 4096 / 16 = 256 rows, then a trailing blank line.
        ASSERT_EQ(log.size(), 1u + 256u + 1u);
        EXPECT_EQ(log[0], "=== READ 0x10010 (4096 bytes) ===");
        // The last row starts at 0x10010 + 0xFF0 = 0x11000, offset 0x1000 in the region, and 4096
        // % 26 = 14 gives 0x41 + 14 = 'O'.
        EXPECT_EQ(log[256], "000000011000  4F 50 51 52 53 54 55 56  57 58 59 5A 41 42 43 44  |OPQRSTUVWXYZABCD|");
    }
}

TEST_F(ReadMemoryTest, UnreadableAddressAndZeroCountFail) {
    ConsoleCapture console;
    // 0x11FF0 + 0x20 = 0x12010, past the region's end at 0x12000, so the whole read fails even
    // though its first 16 bytes exist.
    DumpMemory(*reader, 0x11FF0, 0x20);  // runs past the region
    DumpMemory(*reader, 0x10000, 0);
    EXPECT_EQ(console.OutLines(),
              (Lines{"[FAIL] Khong doc duoc dia chi 0x11FF0", "[FAIL] Khong doc duoc dia chi 0x10000"}));
    EXPECT_EQ(
        ReportLines(),
        (Lines{"=== READ 0x11FF0 (32 bytes) ===", "  [FAIL] Khong doc duoc (dia chi khong hop le / khong commit)",
               "=== READ 0x10000 (0 bytes) ===", "  [FAIL] Khong doc duoc (dia chi khong hop le / khong commit)"}));
}

TEST(HexDump, RowAddressesGrowPastTwelveDigits) {
    const uint8_t bytes[2] = {0x00, 0xFF};
    // The address column is at least twelve digits wide and grows to 13 here instead of cutting
    // digits off.
    EXPECT_EQ(HexDump(0x1234567890ABC, bytes, 2),
              "1234567890ABC  00 FF                                             |..|\n");
}

}  // namespace
