// The input is an offsets file. It always loads; every value lands in the map its number
// parser sends it to (checked against strtoull); the lists of static roots and signatures
// follow their keys; and the label run over the small game that uses the file writes a
// live label file that reads back as strict JSON listing one hit per candidate tried.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/label_registry.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/json_check.h"
#include "labels/label_resolution.h"
#include "labels/offsets_file.h"

namespace {

// True when every character from `from` on passes accept and there is at least one; AllOf("12", 0,
// IsDecimalDigit) is true, and any empty range is false.
bool AllOf(const std::string& text, size_t from, bool (*accept)(char)) {
    for (size_t i = from; i < text.size(); ++i)
        if (!accept(text[i])) return false;
    return from < text.size();
}
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// true/TRUE, false/FALSE, "0x" and hex digits, or decimal digits, that fit 64 bits.
bool NumberOf(const std::string& text, uint64_t& value) {
    // Only these four spellings count as booleans; "True" does not.
    if (text == "true" || text == "TRUE" || text == "false" || text == "FALSE") {
        value = text[0] == 't' || text[0] == 'T';
        return true;
    }
    // The 0x prefix counts only with at least one character after it; plain "0x" falls to the
    // decimal test and fails on the x.
    const bool hex = text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!(hex ? AllOf(text, 2, IsHexDigit) : AllOf(text, 0, IsDecimalDigit))) return false;
    errno = 0;
    value = std::strtoull(text.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
    // strtoull sets ERANGE on overflow, so 18446744073709551616 is rejected, while
    // 18446744073709551615 is accepted.
    return errno != ERANGE;
}

// NumberOf is the reference: ParseOffsetsNumber must accept exactly the texts NumberOf accepts and
// give the same value.
void CheckNumberParser(const std::string& text) {
    uint64_t expected = 0, got = 0;
    const bool isNumber = NumberOf(text, expected);
    Check(ParseOffsetsNumber(text, got) == isNumber && (!isNumber || got == expected),
          "the number parser differs on \"" + text + "\"");
}

// The text must be non-empty, with no blank at either end and no '#' anywhere.
bool Trimmed(const std::string& text) {
    const std::string blanks = " \t\r\n";
    return !text.empty() && blanks.find(text.front()) == std::string::npos &&
           blanks.find(text.back()) == std::string::npos && text.find('#') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    // The number parser is tried on the whole input and on each line on its own.
    CheckNumberParser(content);
    for (const std::string& line : SplitLines(content)) CheckNumberParser(line);

    const std::filesystem::path dir = FreshToolDirectory();
    WriteFileBytes(dir / "offsets.toml", content);
    OffsetsFile offsets;
    const std::u8string path = (dir / "offsets.toml").u8string();
    Check(offsets.Load(std::string(path.begin(), path.end())) && offsets.loaded, "the file did not load");
    for (const auto& [key, value] : offsets.numbers)
        Check(Trimmed(key) && key.find('=') == std::string::npos, "bad key");
    for (const auto& [key, value] : offsets.strings) {
        uint64_t ignored = 0;
        Check(Trimmed(key) && key.find('=') == std::string::npos, "bad key");
        // A value stored as text must not be one the number rules would accept.
        Check(Trimmed(value) && !NumberOf(value, ignored), "bad text value \"" + value + "\"");
    }
    // The loader must keep none of these keys as a number or as text.
    for (const char* address : {"player_addr", "xyz_addr", "ingame_addr", "fog_density_addr"})
        Check(!offsets.HasNumber(address) && !offsets.HasString(address), "an address key was kept");
    Check(offsets.buildStamp == static_cast<uint32_t>(offsets.GetNumber("build_time_date_stamp", 0)), "buildStamp");
    Check(offsets.entityMapOffset == offsets.GetNumber("entity_map_offset", 0), "entityMapOffset");

    std::vector<uint64_t> roots;
    // Reads roots from static_root_1 upward and stops at the first missing number or at 256,
    // skipping zeros. For example, 1=0x10, 2=0, 4=0x20 gives just {0x10}.
    for (int n = 1; n <= 256 && offsets.HasNumber("static_root_" + std::to_string(n)); ++n)
        if (const uint64_t root = offsets.GetNumber("static_root_" + std::to_string(n), 0)) roots.push_back(root);
    Check(offsets.StaticRoots() == roots, "static roots differ");
    const std::vector<AobEntry> entries = offsets.AobEntries();
    Check(entries.size() <= 256, "too many signatures");
    // Signatures must be numbered 1, 2, 3 and so on with no gap, each carrying its aob_pattern_N
    // text.
    for (size_t i = 0; i < entries.size(); ++i)
        Check(entries[i].index == static_cast<int>(i + 1) &&
                  entries[i].pattern == offsets.GetString("aob_pattern_" + std::to_string(i + 1), ""),
              "signature entries differ");

    SmallGame game;
    game.Build();
    FakeReader reader(*game.process);
    vitals_fingerprint::Expected expected;
    expected.maxEs = 3;
    // The input size decides whether expected values are passed, so runs with and without them
    // alternate.
    const bool withPools = size % 2 == 1;
    LiveLabelReport report;
    ResolveLabels(reader, offsets, {"PathOfExile.exe", SmallGame::kModuleBase, SmallGame::kModuleSize, ""}, report,
                  withPools ? &expected : nullptr);
    // The report needs at least one hit per static root and per signature, plus one more.
    Check(report.hits.size() >= roots.size() + entries.size() + 1, "a candidate is missing from the hits");
    const std::u8string json = (dir / "live_label.json").u8string();
    Check(WriteLiveLabelFile(report, std::string(json.begin(), json.end())), "the live label file was not written");
    JsonValue value;
    std::string error;
    const bool parsed = ParseJson(ReadFileText(dir / "live_label.json"), value, error);
    Check(parsed, "not JSON: " + error);
    Check(value.Find("hits")->items.size() == report.hits.size(), "hits differ");
    return 0;
}
