/*
 * Tests the `map` command. MapModules prints one line per module of the fake game with its base
 * and size, all of them before any section listing. When a module's file opens, it adds a fixed
 * heading and one line per PE section read from that file. The same lines go to the report after a
 * banner with the process ID. PeFile builds the smallest file the section reader accepts, and
 * ModuleMapTest::WritePe saves it beside the fixture's executable so AddModule can point a module
 * at it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "commands/module_map.h"
#include "game_fixture.h"

namespace {

// One entry of PeFile's section table. The name is copied up to 8 bytes with no NUL kept past
// that, so an 8-character name such as ".rdata12" fills the field whole.
struct Section {
    const char* name;
    uint32_t virtualAddress;
    uint32_t virtualSize;
};

// A PE file reduced to the headers `map` reads.
std::string PeFile(const std::vector<Section>& sections, uint16_t magic = 0x5A4D) {
    constexpr uint32_t kNtHeaders = 0x80;
    constexpr uint16_t kOptionalHeader = 0xF0;
    // NT headers at 0x80, then the 4-byte signature and the 20-byte COFF header (24 bytes), an
    // optional header of 0xF0 zero bytes, and 40 bytes per section. For two sections that is 128 +
    // 24 + 240 + 80 = 472 bytes.
    std::string file(kNtHeaders + 24 + kOptionalHeader + 40 * sections.size(), '\0');
    std::memcpy(&file[0], &magic, 2);
    // e_lfanew at 0x3C is what points the reader at the NT headers.
    std::memcpy(&file[0x3C], &kNtHeaders, 4);
    std::memcpy(&file[kNtHeaders], "PE\0\0", 4);
    const uint16_t count = static_cast<uint16_t>(sections.size());
    // NumberOfSections lies 2 bytes into the COFF header, which starts after the 4-byte signature.
    std::memcpy(&file[kNtHeaders + 4 + 2], &count, 2);
    // SizeOfOptionalHeader at COFF offset 16 tells the reader where the section table starts. The
    // optional header's own bytes stay zero.
    std::memcpy(&file[kNtHeaders + 4 + 16], &kOptionalHeader, 2);
    for (size_t i = 0; i < sections.size(); ++i) {
        char* header = &file[kNtHeaders + 24 + kOptionalHeader + 40 * i];
        std::memcpy(header, sections[i].name, std::min<size_t>(8, std::strlen(sections[i].name)));
        // VirtualSize at +8, then VirtualAddress at +12, within each 40-byte entry.
        std::memcpy(header + 8, &sections[i].virtualSize, 4);
        std::memcpy(header + 12, &sections[i].virtualAddress, 4);
    }
    return file;
}

class ModuleMapTest : public GameTest {
protected:
    // Each call overwrites the same game.exe in the fixture's exe directory.
    std::string WritePe(const std::string& content) {
        const auto path = exeDir / "game.exe";
        // The temporary stream is destroyed at the end of this statement, so the file is closed
        // and complete before MapModules opens it.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
};

const std::string kHeading = "  --- PE Sections (PathOfExile.exe) ---";

TEST_F(ModuleMapTest, ListsModulesThenTheSectionsOfTheGameFile) {
    const std::string path = WritePe(PeFile({{".text", 0x1000, 0x2345}, {".rdata12", 0x5000, 0x10}}));
    // The module is registered in lower case, yet the heading printed for its sections keeps the
    // fixed spelling of kHeading.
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
    // The report holds the console lines unchanged, after a banner naming the fake game's PID
    // 4242.
    Lines log = {"=== MAP (PID 4242) ==="};
    log.insert(log.end(), lines.begin(), lines.end());
    EXPECT_EQ(ReportLines(), log);
}

// "/4" is offset 4 into the string table, just past its 4-byte size field, so it resolves to
// .debug_aranges. "/99" lies beyond the 19-byte table and "/4x" is not a plain number, so both
// print as stored.
TEST_F(ModuleMapTest, LongSectionNamesComeFromTheStringTable) {
    std::string file = PeFile({{"/4", 0x1000, 0x10}, {"/99", 0x2000, 0x20}, {"/4x", 0x3000, 0x30}});
    const uint32_t symbols = static_cast<uint32_t>(file.size());
    const uint32_t symbolCount = 1;
    // PointerToSymbolTable (COFF offset 8) is set to the current end of the file, where the symbol
    // is appended.
    std::memcpy(&file[0x80 + 4 + 8], &symbols, 4);
    // One symbol of 18 bytes, so the string table starts 18 bytes after the pointer.
    std::memcpy(&file[0x80 + 4 + 12], &symbolCount, 4);
    file += std::string(18, '\0');                        // one symbol
    // The size 0x13 = 19 covers the 4-byte size field plus the 15 bytes of ".debug_aranges" and
    // its NUL.
    file += std::string("\x13\0\0\0.debug_aranges\0", 19);  // size, then the names
    game->AddModule("PathOfExile.exe", 0x140000000, 0x1000, WritePe(file));
    ConsoleCapture console;
    MapModules(Target());
    EXPECT_EQ(console.OutLines(), (Lines{"  PathOfExile.exe  base=0x140000000  size=0x1000", kHeading,
                                         "  .section .debug_aranges  VA=0x1000  VSize=0x10",
                                         "  .section /99  VA=0x2000  VSize=0x20",
                                         "  .section /4x  VA=0x3000  VSize=0x30"}));
}

// Every unreadable file still prints the heading but no section. A path that does not exist drops
// the heading too.
TEST_F(ModuleMapTest, BadOrMissingFilesCutTheListing) {
    const std::string files[] = {
        PeFile({{".text", 0x1000, 0x10}}, 0x4D5A),                        // not "MZ"
        PeFile({}),                                                        // no sections
        PeFile({{".text", 0x1000, 0x10}}).substr(0, 0x80 + 24 + 0xF0 + 39),  // short section header
        std::string(10, 'M'),                                              // shorter than a DOS header
    };
    for (const std::string& content : files) {
        // Resetting the fixture gives each content a fake game with only this one module and a
        // fresh report.
        TearDown();
        SetUp();
        game->AddModule("PathOfExile.exe", 0x140000000, 0x1000, WritePe(content));
        ConsoleCapture console;
        MapModules(Target());
        EXPECT_EQ(console.OutLines(), (Lines{"  PathOfExile.exe  base=0x140000000  size=0x1000", kHeading}));
    }

    TearDown();
    SetUp();
    game->AddModule("PathOfExile.exe", 0x140000000, 0x1000, (exeDir / "gone.exe").string());
    ConsoleCapture console;
    MapModules(Target());
    EXPECT_EQ(console.OutLines(), (Lines{"  PathOfExile.exe  base=0x140000000  size=0x1000"}));
}

// When the process snapshot cannot be taken, nothing reaches the console and the report gets only
// the banner and one error line.
TEST_F(ModuleMapTest, FailedSnapshotIsLoggedOnly) {
    game->snapshotFails = true;
    ConsoleCapture console;
    MapModules(Target());
    EXPECT_EQ(console.Out(), "");
    EXPECT_EQ(ReportLines(), (Lines{"=== MAP (PID 4242) ===", "[MAP] CreateToolhelp32Snapshot that bai"}));
}

}  // namespace
