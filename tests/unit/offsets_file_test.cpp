/*
 * Tests the offsets.toml reader. ParseOffsetsNumber decides which value words are numbers.
 * OffsetsFile::Load sorts each key into the numbers or strings map and fills the build fields.
 * StaticRoots and AobEntries derive numbered lists from those keys, and CompareBuild judges the
 * recorded build against a live PeInfo. OffsetsFileTest::Load writes the text beside the fixture's
 * executable and expects the load to succeed, so each case starts from a fresh OffsetsFile.
 */
#include "labels/offsets_file.h"

#include <gtest/gtest.h>

#include "fake/test_support.h"

namespace {

struct NumberCase {
    const char* text;
    bool isNumber;
    uint64_t value;
};

// Only all-lowercase or all-caps booleans and unsigned decimal or 0x hex count as numbers. Signs,
// fractions, separators, suffixes, quotes and overflow past 64 bits are rejected.
TEST(OffsetsNumber, Grammar) {
    const NumberCase cases[] = {
        {"true", true, 1},
        {"TRUE", true, 1},
        {"false", true, 0},
        {"FALSE", true, 0},
        {"True", false, 0},
        {"0x1A2b", true, 0x1A2B},
        {"0X10", true, 16},
        {"0x", false, 0},
        {"0xG1", false, 0},
        {"42", true, 42},
        {"007", true, 7},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1.5", false, 0},
        {"1_000", false, 0},
        {"12abc", false, 0},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"0x10000000000000000", false, 0},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"\"5\"", false, 0},
    };
    for (const NumberCase& c : cases) {
        // A sentinel, so a parse that reports success without storing the value fails the check.
        uint64_t value = 99;
        EXPECT_EQ(ParseOffsetsNumber(c.text, value), c.isNumber) << c.text;
        if (c.isNumber) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

class OffsetsFileTest : public FakeMachineTest {
protected:
    OffsetsFile Load(const std::string& content) {
        WriteExeFile("offsets.toml", content);
        OffsetsFile file;
        EXPECT_TRUE(file.Load((exeDir / "offsets.toml").string()));
        EXPECT_TRUE(file.loaded);
        return file;
    }
};

// Section headers and lines without a key or an equals sign are skipped. A '#' cuts the value even
// inside quotes, and the opening quote is kept. A later duplicate replaces the earlier one.
// Numbers and strings live in separate maps, so "both" holds 3 and "three" at once. A value left
// empty by its comment is dropped, and player_addr lands in neither map.
TEST_F(OffsetsFileTest, LinesKeysAndValues) {
    const OffsetsFile file = Load(
        "# written by hand\n"
        "[player_stats]\n"
        "  [indented] \n"
        "static_root_1 = 1 # the first root\n"
        "comment_only = # nothing left\n"
        " = 5\n"
        "no equals sign\n"
        "player_addr = 0x7FF600001000\n"
        "aob_pattern_1 = \"48 8B 05 # cut here\"\n"
        "name = \"quoted\"\n"
        "twice = 1\n"
        "twice = 2\n"
        "both = 3\n"
        "both = three\n"
        "spaced\t=\t0x10 \r\n"
        "build_time_date_stamp = 0x1DEADBEEF\n"
        "entity_map_offset = 0x18\n"
        "player_offset = 9\n");
    EXPECT_EQ(file.GetNumber("static_root_1", 0), 1u);
    EXPECT_FALSE(file.HasNumber("comment_only"));
    EXPECT_FALSE(file.HasString("comment_only"));
    EXPECT_FALSE(file.HasString(""));
    EXPECT_FALSE(file.HasNumber("player_addr"));
    EXPECT_FALSE(file.HasString("player_addr"));
    EXPECT_EQ(file.GetString("aob_pattern_1", ""), "\"48 8B 05");
    EXPECT_EQ(file.GetString("name", ""), "\"quoted\"");
    EXPECT_EQ(file.GetNumber("twice", 0), 2u);
    EXPECT_EQ(file.GetNumber("both", 0), 3u);
    EXPECT_EQ(file.GetString("both", ""), "three");
    EXPECT_EQ(file.GetNumber("spaced", 0), 16u);
    EXPECT_EQ(file.GetNumber("absent", 77), 77u);
    EXPECT_EQ(file.GetString("absent", "x"), "x");
    EXPECT_EQ(file.buildStamp, 0xDEADBEEFu);  // low 32 bits
    EXPECT_EQ(file.entityMapOffset, 0x18u);
    EXPECT_EQ(file.playerOffset, 9u);
    EXPECT_EQ(file.statOffset, 0u);
    // Seven numbers are static_root_1, twice, both, spaced and the three build fields. Three
    // strings are aob_pattern_1, name and both.
    EXPECT_EQ(file.numbers.size(), 7u);
    EXPECT_EQ(file.strings.size(), 3u);
}

// static_root_1 = 0 is left out without ending the list. static_root_3, stored as text, ends it,
// so root 4 is never reached. aob_pattern_2 parses as a number, which breaks the signature list
// before pattern 3.
TEST_F(OffsetsFileTest, RootsAndSignaturesStopAtTheFirstGap) {
    OffsetsFile file = Load(
        "static_root_1 = 0\n"
        "static_root_2 = 0x100\n"
        "static_root_3 = text\n"
        "static_root_4 = 0x400\n"
        "aob_pattern_1 = 48 8B 05 ? ? ? ?\n"
        "aob_rip_offset_1 = 7\n"
        "aob_pattern_2 = 0x4889\n"  // a number, not a signature text
        "aob_pattern_3 = 90\n");
    EXPECT_EQ(file.StaticRoots(), (std::vector<uint64_t>{0x100}));
    const auto entries = file.AobEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].index, 1);
    EXPECT_EQ(entries[0].pattern, "48 8B 05 ? ? ? ?");
    EXPECT_EQ(entries[0].ripOffset, 7u);

    file = Load("aob_pattern_1 = 90 90\naob_pattern_2 = 91 ?\n");
    ASSERT_EQ(file.AobEntries().size(), 2u);
    // With no aob_rip_offset_2 key, the second entry takes a rip offset of 3.
    EXPECT_EQ(file.AobEntries()[1].ripOffset, 3u);
}

// The bridge file has no static_root_N or aob_pattern_N keys and no build stamp or layout hash, so
// both lists are empty and there is nothing to compare.
TEST_F(OffsetsFileTest, BridgeFileAndMissingFile) {
    const OffsetsFile bridge = Load(
        "# Ostrake bridge\n[player_stats]\nplayer_addr = 0x2A0001000\nstatic_rva = 0x3a1b2c8\n"
        "num_offsets = 2\noffset_1 = 0x10\noffset_2 = 0x3d8\n");
    EXPECT_EQ(bridge.GetNumber("static_rva", 0), 0x3A1B2C8u);
    EXPECT_TRUE(bridge.StaticRoots().empty());
    EXPECT_TRUE(bridge.AobEntries().empty());
    EXPECT_EQ(bridge.CompareBuild(PeInfo{}), BuildMatch::NoRecord);

    OffsetsFile missing = Load("static_root_1 = 5\n");
    // A failed load clears the numbers read before and the loaded flag, but keeps the path it
    // tried.
    EXPECT_FALSE(missing.Load((exeDir / "none.toml").string()));
    EXPECT_FALSE(missing.loaded);
    EXPECT_TRUE(missing.numbers.empty());
    EXPECT_EQ(missing.path, (exeDir / "none.toml").string());
    EXPECT_TRUE(Load("").loaded);
}

struct VerdictCase {
    uint32_t stamp;
    uint64_t hash;  // 1 stands for the executable's own hash
    bool live;
    BuildMatch verdict;
    const char* name;
};

// Stamp 0 with hash 0 means no record, whatever the live state. A recorded value with no valid
// live image gives LiveUnavailable. A stamp mismatch wins over a matching hash. A recorded hash
// that differs gives LayoutMismatch even with stamp 0. A zero stamp or a zero hash is ignored, so
// either one matching is enough.
TEST_F(OffsetsFileTest, Verdicts) {
    PeInfo live;
    live.valid = true;
    live.headers.timeDateStamp = 0x65000000;
    live.headers.sectionCount = 1;
    live.headers.sections.push_back({{'.', 't', 'e', 'x', 't'}, ".text", 0x1000, 0x10, 0x200, 0x400, 0x20});
    const uint64_t liveHash = SectionLayoutHash(live);
    const VerdictCase cases[] = {
        {0, 0, true, BuildMatch::NoRecord, "NoRecord"},
        {0, 0, false, BuildMatch::NoRecord, "NoRecord"},
        {0x65000000, 0, false, BuildMatch::LiveUnavailable, "LiveUnavailable"},
        {0x65000000, 0, true, BuildMatch::Match, "Match"},
        {0, 1, true, BuildMatch::Match, "Match"},
        {0x65000000, 1, true, BuildMatch::Match, "Match"},
        {0x65000001, 1, true, BuildMatch::StampMismatch, "StampMismatch"},
        {0x65000000, 2, true, BuildMatch::LayoutMismatch, "LayoutMismatch"},
        {0, 2, true, BuildMatch::LayoutMismatch, "LayoutMismatch"},
    };
    for (const VerdictCase& c : cases) {
        OffsetsFile file;
        file.buildStamp = c.stamp;
        file.layoutHash = c.hash == 1 ? liveHash : c.hash;
        PeInfo fingerprint = live;
        fingerprint.valid = c.live;
        const BuildMatch verdict = file.CompareBuild(fingerprint);
        EXPECT_EQ(verdict, c.verdict) << c.stamp << " " << c.hash;
        EXPECT_STREQ(BuildMatchName(verdict), c.name);
    }
    // Any value outside the enum names itself "Unknown".
    EXPECT_STREQ(BuildMatchName(static_cast<BuildMatch>(9)), "Unknown");
}

}  // namespace
