// The input is float_candidates.txt. Read as blank-separated words taken two at a time
// (address by strtoull base 16, value bits by strtoul base 16 with 32 bits; the first 4096
// characters of a word read), `scan-float moved 1.0` and `scan-float still 1.0` keep
// exactly the listed addresses of the small game whose float moved at least 1.0 or less
// than that, and store their new values in file order.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/scan_float.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Listed {
    uint64_t address;
    uint32_t bits;
};

std::vector<Listed> ListedPairs(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + ' ') {
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            if (!word.empty()) words.push_back(word.substr(0, 4096));
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<Listed> pairs;
    for (size_t i = 0; i + 1 < words.size(); i += 2)
        pairs.push_back({std::strtoull(words[i].c_str(), nullptr, 16), StrToU32(words[i + 1].c_str(), 16)});
    return pairs;
}

float FloatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string Kept(const SmallGame& game, const std::vector<Listed>& pairs, bool moved, size_t& count) {
    std::string text;
    count = 0;
    for (const Listed& pair : pairs) {
        uint32_t now = 0;
        if (!game.Word(pair.address, now)) continue;
        const float change = std::fabs(FloatOf(now) - FloatOf(pair.bits));
        if (moved ? !(change >= 1.0f) : !(change < 1.0f)) continue;
        const std::string bits = UpperHex(0x100000000ull | now).substr(1);
        text += UpperHex(pair.address) + " " + bits + "\n";
        ++count;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    FreshToolDirectory();
    SmallGame game;
    game.Build();
    FakeReader reader(*game.process);
    const std::filesystem::path file = FloatCandidatesPath();
    WriteFileBytes(file, content);
    const std::vector<Listed> pairs = ListedPairs(ReadFileText(file));

    for (const bool moved : {true, false}) {
        WriteFileBytes(file, content);
        ConsoleCatch console;
        ScanFloat(reader, moved ? "moved" : "still", "1.0", "");
        size_t count = 0;
        const std::string expected = Kept(game, pairs, moved, count);
        Check(ReadFileText(file) == expected, moved ? "moved kept other candidates" : "still kept other candidates");
        Check(console.Out() == "[OK] con " + std::to_string(count) + " ung vien\n", "the count line differs");
    }
    return 0;
}
