/*
 * Tests for the live label file. WriteLiveLabelFile must write a LiveLabelReport as JSON text,
 * byte for byte. The test fixes the order and indentation of the fields, the hex form of
 * addresses, the string escapes and the replacement of bytes that are not UTF-8. The fixture
 * writes into the executable's directory and reads the file back. UnresolvedHit builds the block a
 * hit with only default fields is expected to print. The last two tests check the helpers
 * JsonString, HexText and LocalTimestamp directly.
 */
#include "labels/live_label_file.h"

#include <gtest/gtest.h>

#include "core/hex.h"
#include "fake/test_support.h"

namespace {

// The lines of a hit that resolved nothing: two of them differ only in what names the
// candidate and in the sweep's word count. `pattern` is given as the file escapes it.
std::string UnresolvedHit(const std::string& kind, int index, const std::string& rva, const std::string& pattern,
                          int ripOffset, uint64_t esDwordHits) {
    // The fields come in a fixed order, indented six spaces, with no comma after the last one. The
    // caller adds ",\n" between hit blocks. Offsets of absent pools print as -1, and addresses
    // that are unset print as "0x0".
    return "    {\n"
           "      \"kind\": \"" +
           kind +
           "\",\n"
           "      \"index\": " +
           std::to_string(index) +
           ",\n"
           "      \"rva\": \"" +
           rva +
           "\",\n"
           "      \"heap_ptr\": \"0x0\",\n"
           "      \"readable\": false,\n"
           "      \"valid_ingame\": false,\n"
           "      \"player_resolved\": false,\n"
           "      \"entity_map_resolved\": false,\n"
           "      \"entity_map_cap\": 0,\n"
           "      \"entity_map_count\": 0,\n"
           "      \"player_max_hp\": 0,\n"
           "      \"life_matched\": false,\n"
           "      \"es_offset\": -1,\n"
           "      \"ward_offset\": -1,\n"
           "      \"mana_offset\": -1,\n"
           "      \"spirit_offset\": -1,\n"
           "      \"es_max\": 0,\n"
           "      \"ward_max\": 0,\n"
           "      \"mana_max\": 0,\n"
           "      \"spirit_cur\": 0,\n"
           "      \"spirit_max\": 0,\n"
           "      \"pattern\": \"" +
           pattern +
           "\",\n"
           "      \"rip_offset\": " +
           std::to_string(ripOffset) +
           ",\n"
           "      \"match_va\": \"0x0\",\n"
           "      \"es_dword_hits\": " +
           std::to_string(esDwordHits) +
           ",\n"
           "      \"chunk_reads_fail\": 0,\n"
           "      \"life_describe\": \"\"\n"
           "    }";
}

class LiveLabelFileTest : public FakeMachineTest {
protected:
    // Every expected text assumes the write succeeded, so a failed write is reported here rather
    // than as a confusing text mismatch.
    std::string Written(const LiveLabelReport& report) {
        EXPECT_TRUE(WriteLiveLabelFile(report, (exeDir / "live_label_X.json").string()));
        return ReadExeFile("live_label_X.json");
    }
};

// Only the root has an rva, so the signature's rva prints "0x0". A default Expected shows max_hp 1
// and every other value 0. An empty label list prints as "[" and "]" on separate lines.
TEST_F(LiveLabelFileTest, LayoutWithoutLabels) {
    LiveLabelReport report;
    report.generated_at = "01/02/2025 03:04:05";
    report.pid = 4242;
    report.build_id = "65A1B2C3";
    report.build_match = "NoRecord";
    report.module_base = 0x7FF6A1B20000;
    report.module_size = 0x3A00000;
    LabelHit root;
    root.kind = "static_root";
    root.index = 1;
    root.rva = 0x3A1B2C8;
    LabelHit signature;
    signature.kind = "aob_pattern";
    signature.index = 2;
    signature.pattern = "48 \"8B\" \\ 05\t\x01";
    signature.rip_offset = 3;
    // This count is above the 32-bit range and must print in full.
    signature.es_dword_hits = 12345678901ull;
    report.hits = {root, signature};
    const std::string expected =
        "{\n"
        "  \"schema\": \"kelvane.live_label/v1\",\n"
        "  \"generated_at\": \"01/02/2025 03:04:05\",\n"
        "  \"pid\": 4242,\n"
        "  \"build_id\": \"65A1B2C3\",\n"
        "  \"build_match\": \"NoRecord\",\n"
        "  \"module_base\": \"0x7FF6A1B20000\",\n"
        "  \"module_size\": \"0x3A00000\",\n"
        "  \"entity_map_offset\": \"0x0\",\n"
        "  \"expected\": {\n"
        "    \"max_hp\": 1,\n"
        "    \"max_es\": 0,\n"
        "    \"max_ward\": 0,\n"
        "    \"max_mana\": 0,\n"
        "    \"cur_spirit\": 0,\n"
        "    \"max_spirit\": 0\n"
        "  },\n"
        "  \"hits\": [\n" +
        UnresolvedHit("static_root", 1, "0x3A1B2C8", "", 0, 0) + ",\n" +
        UnresolvedHit("aob_pattern", 2, "0x0", "48 \\\"8B\\\" \\\\ 05\\t\\u0001", 3, 12345678901ull) +
        "\n"
        "  ],\n"
        "  \"labels\": [\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(Written(report), expected);
}

// Labels print in the order they were pushed, each with a hex rva (16 becomes "0x10"). The
// expected block shows only the values that were set, with every other value 0.
TEST_F(LiveLabelFileTest, LabelsListAndFailures) {
    LiveLabelReport report;
    report.expected.maxEs = 2416;
    report.expected.curSpirit = 8;
    report.hits.push_back(LabelHit{});
    report.labels.push_back({"LocalPlayer", "relative_offset", 1, 16, "InGameState+0x10 + LifeFingerprint"});
    report.labels.push_back({"InGameState", "static_root", 1, 0x3A1B2C8, "LifeFingerprint"});
    const std::string text = Written(report);
    const std::string tail =
        "  \"labels\": [\n"
        "    {\n"
        "      \"target\": \"LocalPlayer\",\n"
        "      \"kind\": \"relative_offset\",\n"
        "      \"index\": 1,\n"
        "      \"rva\": \"0x10\",\n"
        "      \"evidence\": \"InGameState+0x10 + LifeFingerprint\"\n"
        "    },\n"
        "    {\n"
        "      \"target\": \"InGameState\",\n"
        "      \"kind\": \"static_root\",\n"
        "      \"index\": 1,\n"
        "      \"rva\": \"0x3A1B2C8\",\n"
        "      \"evidence\": \"LifeFingerprint\"\n"
        "    }\n"
        "  ]\n"
        "}\n";
    // The size check comes first so that substr cannot throw when the file is shorter than the
    // tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("    \"max_es\": 2416,\n    \"max_ward\": 0,\n    \"max_mana\": 0,\n    \"cur_spirit\": 8,\n"),
              std::string::npos);
    EXPECT_NE(text.find("      \"life_describe\": \"\"\n    }\n  ],\n"), std::string::npos);

    // Writing into a directory that does not exist must return false.
    EXPECT_FALSE(WriteLiveLabelFile(report, (exeDir / "no_such_dir" / "x.json").string()));
}

// The file is UTF-8 JSON whatever encoding a hand-written offsets file used: every byte
// that starts no well-formed sequence becomes U+FFFD, well-formed sequences pass whole.
TEST(LiveLabelText, TextThatIsNotUtf8IsReplaced) {
    // The UTF-8 bytes of U+FFFD. In each row below, one copy of r stands for one rejected byte. An
    // overlong or surrogate sequence therefore gives as many copies as it has bytes, while a
    // well-formed sequence of any length passes whole.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string text, written;
    } cases[] = {
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept
        {"caf\xE9", "caf" + r},                                              // Latin-1
        {"\xC3", r},                                                         // cut at the end
        {"\xC3"
         "A",
         r + "A"},                            // cut before another character
        {"\x80\xBF", r + r},                  // stray continuation bytes
        {"\xC0\xAF", r + r},                  // overlong '/'
        {"\xE0\x80\xAF", r + r + r},          // overlong, three bytes
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xFE\xFF", r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), "\"" + c.written + "\"") << c.text;
}

TEST(LiveLabelText, HexEscapesAndTime) {
    EXPECT_EQ(HexText(0), "0x0");
    EXPECT_EQ(HexText(0x7FF6A1B20000), "0x7FF6A1B20000");
    EXPECT_EQ(JsonString("a\"b\\c\n\r\b\f\x1f\x7f\xC3\xA9"), "\"a\\\"b\\\\c\\n\\r\\b\\f\\u001f\x7f\xC3\xA9\"");
    // The timestamp has the same 19-character shape as generated_at above. Positions 2 and 5 hold
    // '/', 10 holds a space, 13 and 16 hold ':', and every other position holds a digit.
    const std::string now = LocalTimestamp();
    ASSERT_EQ(now.size(), 19u);
    for (size_t i = 0; i < now.size(); ++i) {
        const char expected = i == 2 || i == 5 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
        if (expected == '9') {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(now[i]))) << now;
        } else {
            EXPECT_EQ(now[i], expected) << now;
        }
    }
}

}  // namespace
