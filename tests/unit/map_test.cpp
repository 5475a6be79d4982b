/*
 * Drives MapModules against a fake game target and checks the console and the report log. Modules
 * are printed in the order they were added, with base and size. The executable file is then read
 * as a PE image, and its section headers follow a fixed heading in table order. The report repeats
 * these lines after a PID header, and a failed snapshot reaches only the report.
 */
#include "commands/map.h"

#include <gtest/gtest.h>

#include "game_fixture.h"
#include "pe_image_fixture.h"

namespace {

class ModuleMapTest : public GameTest {
protected:
    // Each call overwrites the same game.exe and returns its path, so only one image is listed at
    // a time.
    std::string WritePe(const std::vector<uint8_t>& content) { return WriteImageFile(exeDir / "game.exe", content); }
};

const std::string kHeading = "  --- PE Sections (PathOfExile.exe) ---";

TEST_F(ModuleMapTest, ListsModulesThenTheSectionsOfTheGameFile) {
    const std::string path =
        WritePe(BuildPe({{".text", 0x1000, 0x2345, 0, 0, 0}, {".rdata12", 0x5000, 0x10, 0, 0, 0}}));
    game->AddModule("pathofexile.exe", 0x7FF6A1B20000, 0x4000000, path);
    game->AddModule("ntdll.dll", 0x7FFB00000000, 0x1F8000, "/x/ntdll.dll");
    game->AddModule("b\xC3\xA9ta.dll", 0x180000000, 0x1000);  // UTF-8 stays UTF-8

    ConsoleCapture console;
    MapModules(Target());
    const Lines lines = {"  pathofexile.exe  base=0x7FF6A1B20000  size=0x4000000",
                         "  ntdll.dll  base=0x7FFB00000000  size=0x1F8000",
                         "  b\xC3\xA9ta.dll  base=0x180000000  size=0x1000",
                         kHeading,
                         "  .section .text  VA=0x1000  VSize=0x2345",
                         "  .section .rdata12  VA=0x5000  VSize=0x10"};
    EXPECT_EQ(console.OutLines(), lines);
    Lines log = {"=== MAP (PID 4242) ==="};
    log.insert(log.end(), lines.begin(), lines.end());
    EXPECT_EQ(ReportLines(), log);
}

// A name /N is an offset into the COFF string table. /4 lands just past the table's 4-byte size
// field, where .debug_aranges starts. /99 lies beyond the table and /4x is not a number, so both
// print as stored.
TEST_F(ModuleMapTest, LongSectionNamesComeFromTheStringTable) {
    std::vector<uint8_t> file =
        BuildPe({{"/4", 0x1000, 0x10, 0, 0, 0}, {"/99", 0x2000, 0x20, 0, 0, 0}, {"/4x", 0x3000, 0x30, 0, 0, 0}});
    AppendStringTable(file, std::string(".debug_aranges\0", 15));
    game->AddModule("PathOfExile.exe", 0x140000000, 0x1000, WritePe(file));
    ConsoleCapture console;
    MapModules(Target());
    EXPECT_EQ(console.OutLines(),
              (Lines{"  PathOfExile.exe  base=0x140000000  size=0x1000", kHeading,
                     "  .section .debug_aranges  VA=0x1000  VSize=0x10", "  .section /99  VA=0x2000  VSize=0x20",
                     "  .section /4x  VA=0x3000  VSize=0x30"}));
}

struct ListingCase {
    const char* what;
    std::vector<uint8_t> file;
    Lines sections;  // the lines after the heading
};

// The listing checks nothing the headers say: it ends at the first header it cannot read.
TEST_F(ModuleMapTest, TheListingEndsAtTheFirstUnreadableHeader) {
    const std::vector<uint8_t> two = BuildPe({{".text", 0x1000, 0x10, 0, 0, 0}, {".data", 0x2000, 0x20, 0, 0, 0}});
    const Lines both = {"  .section .text  VA=0x1000  VSize=0x10", "  .section .data  VA=0x2000  VSize=0x20"};
    // Copies the two-section image and overwrites size bytes at offset at with value,
    // little-endian.
    const auto changed = [&two](size_t at, uint64_t value, size_t size) {
        std::vector<uint8_t> file = two;
        PutLe(file, at, value, size);
        return file;
    };
    // The heading appears in every case because the file opens. A cut at kLfanew + 23 is one byte
    // short of the 4-byte signature plus the 20-byte COFF header. A cut at kSectionTable + 79
    // keeps one 40-byte section header whole. A count of 3 still lists the two stored headers, and
    // a changed machine or magic alters nothing.
    const ListingCase cases[] = {
        {"not MZ", changed(0, 0x4D5A, 2), {}},
        {"shorter than a DOS header", std::vector<uint8_t>(10, 'M'), {}},
        {"no PE signature", changed(kLfanew, 0x4551, 4), {}},
        {"cut COFF header", std::vector<uint8_t>(two.begin(), two.begin() + kLfanew + 23), {}},
        {"no sections", BuildPe({}), {}},
        {"cut table", std::vector<uint8_t>(two.begin(), two.begin() + kSectionTable + 79), {both[0]}},
        {"more sections than stored", changed(kLfanew + 6, 3, 2), both},
        {"a 32-bit x86 machine", changed(kLfanew + 4, 0x14C, 2), both},
        {"a PE32 optional header", changed(kLfanew + 24, 0x10B, 2), both},
    };
    for (const ListingCase& c : cases) {
        // Resets the fixture so that modules from the previous case do not carry over.
        TearDown();
        SetUp();
        game->AddModule("PathOfExile.exe", 0x140000000, 0x1000, WritePe(c.file));
        ConsoleCapture console;
        MapModules(Target());
        Lines expected = {"  PathOfExile.exe  base=0x140000000  size=0x1000", kHeading};
        expected.insert(expected.end(), c.sections.begin(), c.sections.end());
        EXPECT_EQ(console.OutLines(), expected) << c.what;
    }
}

// A file that cannot be opened drops the heading too, unlike one whose headers are unreadable.
TEST_F(ModuleMapTest, AMissingFileHasNoHeading) {
    game->AddModule("PathOfExile.exe", 0x140000000, 0x1000, (exeDir / "gone.exe").string());
    ConsoleCapture console;
    MapModules(Target());
    EXPECT_EQ(console.OutLines(), (Lines{"  PathOfExile.exe  base=0x140000000  size=0x1000"}));
}

// The console stays empty, and only the report records the header and the error line.
TEST_F(ModuleMapTest, FailedSnapshotIsLoggedOnly) {
    game->snapshotFails = true;
    ConsoleCapture console;
    MapModules(Target());
    EXPECT_EQ(console.Out(), "");
    EXPECT_EQ(ReportLines(), (Lines{"=== MAP (PID 4242) ===", "[MAP] CreateToolhelp32Snapshot that bai"}));
}

}  // namespace
