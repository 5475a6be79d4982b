/*
 * Tests the PE header reader. FileBytes and ImageBytes give a PeBytes source, either a file on
 * disk or the fake game's memory seen through the fixture's reader. ReadPeHeaders walks the DOS
 * header, COFF header, optional header and section table over that source, and records in `fault`
 * and the fields it fills how far it got. Long "/N" section names resolve through the COFF string
 * table only for file sources. ShortName gives the raw 8-byte name up to its first NUL.
 */
#include "core/pe_image.h"

#include <gtest/gtest.h>

#include "game_fixture.h"
#include "pe_image_fixture.h"

namespace {

class PeImageTest : public GameTest {
protected:
    // Each call overwrites image.exe and reads it back as a file source.
    PeBytes File(const std::vector<uint8_t>& bytes) {
        const auto path = exeDir / "image.exe";
        WriteImageFile(path, bytes);
        return FileBytes(path);
    }
};

std::vector<std::string> NamesOf(const PeHeaders& headers) {
    std::vector<std::string> names;
    for (const PeSection& section : headers.sections) names.push_back(section.name);
    return names;
}

TEST_F(PeImageTest, ReadsEveryFieldOfAWholeFile) {
    const PeBytes file = File(BuildPe(kTwoSections));
    EXPECT_EQ(file.size, kSectionTable + 80u);
    // A source read from disk is not marked as a loaded image.
    EXPECT_FALSE(file.loaded);
    const PeHeaders headers = ReadPeHeaders(file);
    EXPECT_EQ(headers.fault, PeFault::None);
    EXPECT_EQ(headers.machine, 0x8664);
    EXPECT_EQ(headers.sectionCount, 2);
    EXPECT_EQ(headers.timeDateStamp, 0x65A1B2C3u);
    EXPECT_EQ(headers.optionalHeaderSize, kOptionalSize);
    EXPECT_EQ(headers.optionalMagic, 0x20B);
    EXPECT_TRUE(headers.imageSizesRead);
    EXPECT_EQ(headers.sizeOfImage, 0x2000000u);
    EXPECT_EQ(headers.sizeOfHeaders, 0x400u);
    ASSERT_EQ(headers.sections.size(), 2u);
    const PeSection& text = headers.sections[0];
    // The raw field keeps its zero padding; `name` is the trimmed form.
    EXPECT_EQ(text.rawName, (std::array<char, 8>{'.', 't', 'e', 'x', 't', 0, 0, 0}));
    EXPECT_EQ(text.name, ".text");
    EXPECT_EQ(text.virtualAddress, 0x1000u);
    EXPECT_EQ(text.virtualSize, 0x1234u);
    EXPECT_EQ(text.sizeOfRawData, 0x1400u);
    EXPECT_EQ(text.pointerToRawData, 0x400u);
    EXPECT_EQ(text.characteristics, 0x60000020u);
    EXPECT_EQ(headers.sections[1].name, ".rdata");
    EXPECT_EQ(headers.sections[1].pointerToRawData, 0x1800u);
}

// An unopened file gives the reader no bytes, so the first check, the DOS header, is the one that
// fails.
TEST_F(PeImageTest, AFileThatCannotBeOpenedGivesNoSource) {
    const PeBytes missing = FileBytes(exeDir / "missing.exe");
    EXPECT_FALSE(missing.read);
    EXPECT_EQ(ReadPeHeaders(missing).fault, PeFault::DosHeader);
}

// sectionsRead is the number of whole 40-byte entries parsed, which can be fewer than
// sectionCount.
struct MalformedCase {
    const char* what;
    std::vector<uint8_t> bytes;
    PeFault fault;
    uint16_t machine;
    uint16_t sectionCount;
    uint16_t optionalMagic;
    bool imageSizesRead;
    size_t sectionsRead;
};

// Each input gives how far the reading got; past the COFF header it goes on whatever the
// values say, so the fields read are the same for images that are no PE32+ x86-64 file.
TEST_F(PeImageTest, MalformedFilesGiveHowFarTheReadingGot) {
    const std::vector<uint8_t> whole = BuildPe(kTwoSections);
    const auto cut = [&whole](size_t length) { return std::vector<uint8_t>(whole.begin(), whole.begin() + length); };
    const auto changed = [&whole](size_t at, uint64_t value, size_t size) {
        std::vector<uint8_t> bytes = whole;
        PutLe(bytes, at, value, size);
        return bytes;
    };
    // Faults stop at the PE signature; past it, what is missing only leaves fields unread. At
    // e_lfanew + 24 the machine and count are read but the magic stays 0. The image sizes need the
    // first 64 bytes of the optional header. At kSectionTable + 79 only entry 0 fits, and a count
    // of 3 over two stored entries reads 2.
    const MalformedCase cases[] = {
        {"empty", {}, PeFault::DosHeader, 0, 0, 0, false, 0},
        {"truncated DOS header", cut(63), PeFault::DosHeader, 0, 0, 0, false, 0},
        {"no MZ", changed(0, 0x5A4E, 2), PeFault::DosHeader, 0, 0, 0, false, 0},
        {"e_lfanew 0", changed(60, 0, 4), PeFault::NtHeadersOutside, 0, 0, 0, false, 0},
        // In 32 bits e_lfanew + 24 would wrap to 8 and look inside.
        {"e_lfanew past the end", changed(60, 0xFFFFFFF0, 4), PeFault::NtHeadersOutside, 0, 0, 0, false, 0},
        {"cut COFF header", cut(kLfanew + 23), PeFault::NtHeadersOutside, 0, 0, 0, false, 0},
        {"no PE signature", changed(kLfanew, 0x4551, 4), PeFault::Signature, 0, 0, 0, false, 0},
        {"COFF header ends the file", cut(kLfanew + 24), PeFault::None, 0x8664, 2, 0, false, 0},
        {"optional header cut", cut(kLfanew + 24 + 63), PeFault::None, 0x8664, 2, 0x20B, false, 0},
        {"cut section table", cut(kSectionTable + 79), PeFault::None, 0x8664, 2, 0x20B, true, 1},
        {"more sections than stored", changed(kLfanew + 6, 3, 2), PeFault::None, 0x8664, 3, 0x20B, true, 2},
        {"table past the end", changed(kLfanew + 20, 0xFFFF, 2), PeFault::None, 0x8664, 2, 0x20B, true, 0},
        {"a 32-bit image", changed(kLfanew + 24, 0x10B, 2), PeFault::None, 0x8664, 2, 0x10B, true, 2},
        {"another machine", changed(kLfanew + 4, 0xAA64, 2), PeFault::None, 0xAA64, 2, 0x20B, true, 2},
    };
    for (const MalformedCase& c : cases) {
        const PeHeaders headers = ReadPeHeaders(File(c.bytes));
        EXPECT_EQ(headers.fault, c.fault) << c.what;
        EXPECT_EQ(headers.machine, c.machine) << c.what;
        EXPECT_EQ(headers.sectionCount, c.sectionCount) << c.what;
        EXPECT_EQ(headers.optionalMagic, c.optionalMagic) << c.what;
        EXPECT_EQ(headers.imageSizesRead, c.imageSizesRead) << c.what;
        // sizeOfImage stays 0 whenever the image sizes were not read.
        EXPECT_EQ(headers.sizeOfImage, c.imageSizesRead ? 0x2000000u : 0u) << c.what;
        EXPECT_EQ(headers.sections.size(), c.sectionsRead) << c.what;
    }
}

// A name longer than 255 characters is refused and kept as "/275". A string ended by the table's
// end is taken up to there. Offsets that are not all digits, empty, or outside the table keep the
// raw name. ".textbss" fills all 8 bytes with no NUL.
TEST_F(PeImageTest, LongNamesComeFromTheStringTable) {
    const std::string longest(255, 'L');
    std::vector<uint8_t> file = BuildPe({{"/4", 1, 1, 0, 0, 0},
                                         {"/19", 2, 1, 0, 0, 0},
                                         {"/275", 3, 1, 0, 0, 0},
                                         {"/532", 4, 1, 0, 0, 0},
                                         {"/4x", 5, 1, 0, 0, 0},
                                         {"/", 6, 1, 0, 0, 0},
                                         {"/9999999", 7, 1, 0, 0, 0},
                                         {".textbss", 8, 1, 0, 0, 0}});
    // Strings at 4, 19, 275 (one too long) and 532 (ended by the file, not by a NUL).
    AppendStringTable(file,
                      std::string(".debug_aranges\0", 15) + longest + '\0' + std::string(256, 'M') + '\0' + "tail");
    const PeHeaders headers = ReadPeHeaders(File(file));
    EXPECT_EQ(NamesOf(headers), (std::vector<std::string>{".debug_aranges", longest, "/275", "tail", "/4x", "/",
                                                          "/9999999", ".textbss"}));
    // The raw field stays as stored: the layout hash is taken over it.
    EXPECT_EQ(ShortName(headers.sections[0]), "/4");
    // An 8-character raw name has no NUL and is returned whole.
    EXPECT_EQ(ShortName(headers.sections[7]), ".textbss");

    // Without a symbol table there is no string table to look in.
    EXPECT_EQ(NamesOf(ReadPeHeaders(File(BuildPe({{"/4", 1, 1, 0, 0, 0}})))), (std::vector<std::string>{"/4"}));
}

TEST_F(PeImageTest, ShortNamesStopAtTheFirstNul) {
    PeSection section;
    section.rawName = {'.', 'a', 0, 'j', 'u', 'n', 'k', 0};
    EXPECT_EQ(ShortName(section), ".a");
    section.rawName = {'.', 't', 'e', 'x', 't', 'b', 's', 's'};
    EXPECT_EQ(ShortName(section), ".textbss");
}

// The loaded image is read at the module base and never past the module's size; the string
// table is a thing of the file, so long names stay as written.
TEST_F(PeImageTest, ALoadedImageIsReadThroughTheGameReader) {
    constexpr uint64_t kBase = 0x140000000;
    std::vector<uint8_t> image = BuildPe({{"/4", 0x1000, 0x10, 0x200, 0x400, 0x20}, kTwoSections[1]});
    AppendStringTable(image, std::string(".debug_aranges\0", 15));
    // A 0x1000-byte image region, large enough for the headers and the appended table.
    game->AddRegion(kBase, 0x1000, kPageReadOnly, kMemImage);
    game->WriteBytes(kBase, image.data(), image.size());

    // The size argument caps every read at kBase + 0x1000, even where more memory could be read.
    const PeBytes memory = ImageBytes(*reader, kBase, 0x1000);
    EXPECT_TRUE(memory.loaded);
    EXPECT_EQ(memory.size, 0x1000u);
    const PeHeaders loaded = ReadPeHeaders(memory);
    const PeHeaders file = ReadPeHeaders(File(image));
    EXPECT_EQ(loaded.fault, PeFault::None);
    EXPECT_EQ(loaded.timeDateStamp, file.timeDateStamp);
    EXPECT_EQ(loaded.sizeOfImage, file.sizeOfImage);
    EXPECT_EQ(NamesOf(file), (std::vector<std::string>{".debug_aranges", ".rdata"}));
    // A memory source never consults the string table, so "/4" stays as written.
    EXPECT_EQ(NamesOf(loaded), (std::vector<std::string>{"/4", ".rdata"}));
    ASSERT_EQ(loaded.sections.size(), 2u);
    EXPECT_EQ(loaded.sections[1].virtualAddress, 0x3000u);
    EXPECT_EQ(loaded.sections[1].characteristics, 0x40000040u);

    // A module smaller than its table: the entry that crosses its end is not read.
    EXPECT_EQ(ReadPeHeaders(ImageBytes(*reader, kBase, kSectionTable + 79)).sections.size(), 1u);
    // One unreadable byte inside entry 1 stops the table after entry 0.
    game->MakeUnreadable(kBase + kSectionTable + 40, 1);
    EXPECT_EQ(ReadPeHeaders(memory).sections.size(), 1u);
    // An unreadable byte inside the COFF header is a fault of its own, unlike a cut file.
    game->MakeUnreadable(kBase + kLfanew + 4, 1);
    EXPECT_EQ(ReadPeHeaders(memory).fault, PeFault::CoffUnreadable);
    // A module reaching the top of the address space is cut there.
    EXPECT_EQ(ImageBytes(*reader, ~0ull - 0xFFF, 0x2000).size, 0xFFFu);
}

}  // namespace
