/*
 * Reads a per-build offsets file line by line into two maps: values that ParseOffsetsNumber
 * accepts go into `numbers`, and everything else goes into `strings`. It then copies the
 * well-known keys into fields. StaticRoots and AobEntries walk numbered keys from 1 up to the
 * first gap, and CompareBuild checks the recorded stamp and layout hash against the live
 * executable's headers. Load resets the whole record first, so the getters reflect only the last
 * file loaded.
 */
#include "labels/offsets_file.h"

#include <fstream>

#include "core/files.h"
#include "core/hex.h"
#include "support/numbers.h"

namespace {

// Caps the numbered keys that are read: static_root_257, aob_pattern_257 and anything higher are
// never looked at.
constexpr int kMaxListed = 256;

// Addresses of one session: they never carry over to another run of the game.
constexpr const char* kAddressKeys[] = {"player_addr", "xyz_addr",     "shield_addr", "mana_addr",       "spirit_addr",
                                        "ingame_addr", "terrain_addr", "camera_addr", "fog_density_addr"};

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // Once a non-blank first character has been found, find_last_not_of cannot fail, so the
    // substring is at least one character long.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsAddressKey(const std::string& key) {
    for (const char* address : kAddressKeys)
        if (key == address) return true;
    return false;
}

}  // namespace

const char* BuildMatchName(BuildMatch match) {
    switch (match) {
        case BuildMatch::NoRecord: return "NoRecord";
        case BuildMatch::LiveUnavailable: return "LiveUnavailable";
        case BuildMatch::Match: return "Match";
        case BuildMatch::StampMismatch: return "StampMismatch";
        case BuildMatch::LayoutMismatch: return "LayoutMismatch";
    }
    return "Unknown";
}

bool ParseOffsetsNumber(const std::string& text, uint64_t& value) {
    if (text == "true" || text == "TRUE") {
        value = 1;
        return true;
    }
    if (text == "false" || text == "FALSE") {
        value = 0;
        return true;
    }
    // At least one character must follow 0x; "0x" alone falls through to the decimal parse and
    // fails there. The hex reader must consume every remaining character, so "0x1G" is kept as
    // text.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ReadHexDigits(std::string_view(text).substr(2), value) == text.size() - 2;
    return ReadDecimalStrict(text, UINT64_MAX, value);
}

bool OffsetsFile::Load(const std::string& filePath) {
    *this = OffsetsFile{};
    path = filePath;
    std::ifstream file(PathFromUtf8(filePath));
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        const size_t hash = line.find('#');
        // Everything after the first '#' is dropped, including a '#' inside a value, so values
        // cannot contain one.
        if (hash != std::string::npos) line.erase(hash);
        // Section headers are skipped, so keys from every table share one flat namespace, and a
        // later duplicate key overwrites an earlier one.
        if (line.empty() || line[0] == '[') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        // Session address keys are dropped even when present, so GetNumber for any of them always
        // returns the fallback.
        if (key.empty() || value.empty() || IsAddressKey(key)) continue;
        uint64_t number = 0;
        // For example, "0x1A" is stored in numbers as 26, "true" as 1, and "48 8B ? ?" goes to
        // strings.
        if (ParseOffsetsNumber(value, number))
            numbers[key] = number;
        else
            strings[key] = value;
    }
    loaded = true;
    // A missing stamp or layout hash becomes 0, which CompareBuild treats as not recorded.
    buildStamp = static_cast<uint32_t>(GetNumber("build_time_date_stamp", 0));
    layoutHash = GetNumber("build_section_layout_hash", 0);
    entityMapOffset = GetNumber("entity_map_offset", 0);
    playerOffset = GetNumber("player_offset", 0);
    statOffset = GetNumber("stat_offset", 0);
    posOffset = GetNumber("pos_offset", 0);
    return true;
}

uint64_t OffsetsFile::GetNumber(const std::string& key, uint64_t fallback) const {
    const auto found = numbers.find(key);
    return found == numbers.end() ? fallback : found->second;
}

bool OffsetsFile::HasNumber(const std::string& key) const { return numbers.count(key) != 0; }

std::string OffsetsFile::GetString(const std::string& key, const std::string& fallback) const {
    const auto found = strings.find(key);
    return found == strings.end() ? fallback : found->second;
}

bool OffsetsFile::HasString(const std::string& key) const { return strings.count(key) != 0; }

std::vector<uint64_t> OffsetsFile::StaticRoots() const {
    std::vector<uint64_t> roots;
    for (int n = 1; n <= kMaxListed; ++n) {
        const std::string key = "static_root_" + std::to_string(n);
        if (!HasNumber(key)) break;
        // A zero root is left out but does not end the list, while a missing or non-numeric key
        // does. With static_root_1 = 0x10, _2 = 0 and _3 = 0x20 the result is {0x10, 0x20}; if _2
        // were missing, it would be {0x10}.
        if (const uint64_t root = GetNumber(key, 0); root != 0) roots.push_back(root);
    }
    return roots;
}

std::vector<AobEntry> OffsetsFile::AobEntries() const {
    std::vector<AobEntry> entries;
    for (int n = 1; n <= kMaxListed; ++n) {
        const std::string key = "aob_pattern_" + std::to_string(n);
        if (!HasString(key)) break;
        // Each pattern takes its rip offset from the matching aob_rip_offset_N, or 3 when that key
        // is absent.
        entries.push_back({n, GetString(key, ""), GetNumber("aob_rip_offset_" + std::to_string(n), 3)});
    }
    return entries;
}

// The checks run in order: no record, then unusable live headers, then stamp, then layout. A field
// that is zero in the record is not compared, so a file holding only a stamp matches on the stamp
// alone.
BuildMatch OffsetsFile::CompareBuild(const PeInfo& live) const {
    if (buildStamp == 0 && layoutHash == 0) return BuildMatch::NoRecord;
    if (!live.valid) return BuildMatch::LiveUnavailable;
    if (buildStamp != 0 && buildStamp != live.headers.timeDateStamp) return BuildMatch::StampMismatch;
    if (layoutHash != 0 && layoutHash != SectionLayoutHash(live)) return BuildMatch::LayoutMismatch;
    return BuildMatch::Match;
}
