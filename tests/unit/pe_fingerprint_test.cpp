/*
 * Tests the build fingerprint. ParsePeHeaders reads a PE32+ x86-64 file into a PeInfo, or returns
 * false with a message and leaves it invalid. BuildId renders the COFF timestamp as eight hex
 * digits. SectionLayoutHash condenses the section table, and LocateGameExecutable searches the
 * install paths. Images come from BuildPe in pe_image_fixture.h and are written into the fixture's
 * exe directory.
 */
#include "labels/pe_fingerprint.h"

#include <gtest/gtest.h>

#include "fake/test_support.h"
#include "pe_image_fixture.h"

namespace {

class PeFingerprintTest : public FakeMachineTest {
protected:
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "game.exe") {
        return WriteImageFile(exeDir / name, bytes);
    }
    // Every failure must also leave PeInfo marked invalid. The message is returned for comparison.
    std::string ErrorOf(const std::vector<uint8_t>& bytes) {
        PeInfo info;
        std::string error;
        EXPECT_FALSE(ParsePeHeaders(Write(bytes), info, error));
        EXPECT_FALSE(info.valid);
        return error;
    }
};

// The fields themselves are the PE header reader's (pe_image_test.cpp).
TEST_F(PeFingerprintTest, AWholeFileGivesAValidFingerprint) {
    PeInfo info;
    // Preset so the test shows that success clears the message.
    std::string error = "stale";
    const std::string path = Write(BuildPe(kTwoSections));
    ASSERT_TRUE(ParsePeHeaders(path, info, error)) << error;
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(error, "");
    // 0x40 + 24 + 240 = 328 bytes of headers, plus two 40-byte entries, gives 408.
    EXPECT_EQ(info.fileSize, kSectionTable + 80u);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.headers.sectionCount, 2);
    ASSERT_EQ(info.headers.sections.size(), 2u);
    EXPECT_EQ(info.headers.sections[1].name, ".rdata");
    // BuildPe's default stamp 0x65A1B2C3, as uppercase hex.
    EXPECT_EQ(BuildId(info), "65A1B2C3");
}

struct CutCase {
    size_t length;
    const char* error;
};

// Fewer than 64 bytes fails the DOS header. Up to e_lfanew + 23 the NT headers do not fit. At
// exactly e_lfanew + 24 the magic reads as 0, so the PE32+ check fires before the size check. The
// optional header counts as present once its first 64 bytes are in the file, though it declares
// 240. After that, the message names the first section entry that is cut.
TEST_F(PeFingerprintTest, FilesCutAtEachHeaderBoundary) {
    const std::vector<uint8_t> whole = BuildPe(kTwoSections);
    const CutCase cases[] = {
        {0, "DOS header khong hop le (magic != 'MZ')"},
        {63, "DOS header khong hop le (magic != 'MZ')"},
        {64, "e_lfanew tro ra ngoai pham vi tep"},
        {kLfanew + 23, "e_lfanew tro ra ngoai pham vi tep"},
        // The COFF header ends the file: the magic cannot be read and stays 0.
        {kLfanew + 24, "Optional header khong phai PE32+ (magic != 0x20B)"},
        {kLfanew + 26, "Optional header tro ra ngoai pham vi tep"},
        {kLfanew + 24 + 63, "Optional header tro ra ngoai pham vi tep"},
        {kLfanew + 24 + 64, "Bang section bi cat ngan (thieu section #0)"},
        {kSectionTable + 39, "Bang section bi cat ngan (thieu section #0)"},
        {kSectionTable + 40, "Bang section bi cat ngan (thieu section #1)"},
        {kSectionTable + 79, "Bang section bi cat ngan (thieu section #1)"},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(ErrorOf(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.length))), c.error)
            << c.length;
}

struct DamageCase {
    size_t at;
    uint32_t value;
    size_t size;
    const char* error;
};

// Section counts of 0, 97 and 0xFFFF are rejected while 96 passes below, so only 1 to 96 is
// accepted. An optional header size of 0xFFFF pushes the table past the end of the file.
TEST_F(PeFingerprintTest, DamagedHeaders) {
    const DamageCase cases[] = {
        {0, 0x5A4E, 2, "DOS header khong hop le (magic != 'MZ')"},
        {60, 0, 4, "e_lfanew tro ra ngoai pham vi tep"},
        {60, 0xFFFFFFF0, 4, "e_lfanew tro ra ngoai pham vi tep"},  // would wrap in 32 bits
        {kLfanew, 0x00004551, 4, "PE signature khong hop le"},
        {kLfanew + 4, 0xAA64, 2, "Machine khong phai AMD64 (POE2 la tien trinh x64)"},
        {kLfanew + 6, 0, 2, "So luong section bat thuong"},
        {kLfanew + 6, 97, 2, "So luong section bat thuong"},
        {kLfanew + 6, 0xFFFF, 2, "So luong section bat thuong"},
        {kLfanew + 20, 1, 2, "sizeOfOptionalHeader qua nho"},
        {kLfanew + 24, 0x10B, 2, "Optional header khong phai PE32+ (magic != 0x20B)"},
        {kLfanew + 20, 0xFFFF, 2, "Bang section bi cat ngan (thieu section #0)"},
    };
    for (const DamageCase& c : cases) {
        std::vector<uint8_t> bytes = BuildPe(kTwoSections);
        // Writes the low `size` bytes of value little-endian over the good image.
        for (size_t i = 0; i < c.size; ++i) bytes[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(ErrorOf(bytes), c.error) << c.at << " " << c.value;
    }
    PeInfo info;
    std::string error;
    const std::string missing = (exeDir / "missing.exe").string();
    EXPECT_FALSE(ParsePeHeaders(missing, info, error));
    // An unopenable file gives its own message with the path appended.
    EXPECT_EQ(error, "Khong mo duoc tep: " + missing);

    // The upper bound of the section-count range, accepted with all 96 entries read.
    std::vector<Section> many(96, Section{".s", 0x1000, 1, 1, 0, 0});
    EXPECT_TRUE(ParsePeHeaders(Write(BuildPe(many)), info, error)) << error;
    EXPECT_EQ(info.headers.sections.size(), 96u);
}

// BuildId zero-pads to eight uppercase digits: 0x1A2B gives "00001A2B".
TEST_F(PeFingerprintTest, BuildIdAndLayoutHash) {
    PeInfo info;
    info.headers.timeDateStamp = 0x1A2B;
    EXPECT_EQ(BuildId(info), "00001A2B");
    info.headers.timeDateStamp = 0xDEADBEEF;
    EXPECT_EQ(BuildId(info), "DEADBEEF");

    std::string error;
    ASSERT_TRUE(ParsePeHeaders(Write(BuildPe(kTwoSections)), info, error));
    // Computed apart with a few lines of Python over the same fields.
    EXPECT_EQ(SectionLayoutHash(info), 0x946DB8CA36419C34ull);

    std::vector<Section> moved = kTwoSections;
    moved[1].rawPointer = 0x9000;  // file offsets and the timestamp stay out of the hash
    PeInfo other;
    ASSERT_TRUE(ParsePeHeaders(Write(BuildPe(moved, 0x11111111), "moved.exe"), other, error));
    // A different raw pointer and timestamp leave the hash unchanged.
    EXPECT_EQ(SectionLayoutHash(other), SectionLayoutHash(info));
    moved[1].name = ".data";
    ASSERT_TRUE(ParsePeHeaders(Write(BuildPe(moved), "renamed.exe"), other, error));
    // Renaming one section changes the hash.
    EXPECT_NE(SectionLayoutHash(other), SectionLayoutHash(info));

    // The name counts up to its first NUL: what follows in the field stays out.
    std::vector<uint8_t> padded = BuildPe(kTwoSections);
    // Byte 7 of the .text name field, two bytes past the NUL that follows ".text".
    padded[kSectionTable + 7] = 'x';
    ASSERT_TRUE(ParsePeHeaders(Write(padded, "padded.exe"), other, error));
    EXPECT_EQ(SectionLayoutHash(other), SectionLayoutHash(info));
}

// Install path entries are tried in index order, and each entry's candidates in turn. The
// directory dir.exe and the missing files are passed over, and the first existing file wins.
// steam.exe under a later entry is never reached, and with nothing registered the first call
// fails.
TEST_F(PeFingerprintTest, LocateTriesInstallPathsInOrder) {
    std::string path;
    EXPECT_FALSE(LocateGameExecutable(41, path));
    std::filesystem::create_directories(exeDir / "dir.exe");
    Write(BuildPe(kTwoSections), "second.exe");
    Write(BuildPe(kTwoSections), "steam.exe");
    Fake().hostPaths[kGameInstallPaths[0]] = {exeDir / "dir.exe", exeDir / "none.exe"};
    Fake().hostPaths[kGameInstallPaths[1]] = {exeDir / "none2.exe", exeDir / "second.exe"};
    Fake().hostPaths[kGameInstallPaths[3]] = {exeDir / "steam.exe"};
    ASSERT_TRUE(LocateGameExecutable(41, path));
    EXPECT_EQ(path, (exeDir / "second.exe").string());
}

}  // namespace
