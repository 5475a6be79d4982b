// Signature texts and the searches built on them. The input is a selector byte, the
// signature text up to the first newline and then the bytes searched. A parsed pattern
// writes back to a text that parses to it again; FindPattern and the chunked module scan
// (with a chunk size and hit cap taken from the input) find exactly what a plain search of
// every offset finds.

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_pattern.h"
#include "fuzz/fuzz_support.h"

namespace {

bool MatchesAt(const std::string& data, size_t at, const BytePattern& pattern) {
    for (size_t j = 0; j < pattern.size(); ++j)
        if (!pattern.wildcard[j] && static_cast<uint8_t>(data[at + j]) != pattern.bytes[j]) return false;
    return true;
}

std::vector<uint64_t> EveryMatch(const std::string& data, const BytePattern& pattern) {
    std::vector<uint64_t> offsets;
    for (size_t at = 0; pattern.IsValid() && at + pattern.size() <= data.size(); ++at)
        if (MatchesAt(data, at, pattern)) offsets.push_back(at);
    return offsets;
}

std::string TextOf(const BytePattern& pattern) {
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i) text += ' ';
        text += pattern.wildcard[i] ? std::string("?") : UpperHex(0x100u | pattern.bytes[i]).substr(1);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes in(data, size);
    const uint8_t selector = in.Byte();
    std::string rest = in.Rest();
    const size_t newline = rest.find('\n');
    const std::string text = rest.substr(0, newline);
    const std::string haystack = newline == std::string::npos ? std::string() : rest.substr(newline + 1);

    const BytePattern pattern = ParsePattern(text);
    Check(pattern.bytes.size() == pattern.wildcard.size(), "bytes and wildcards differ in length");
    for (size_t i = 0; i < pattern.size(); ++i)
        Check(!pattern.wildcard[i] || pattern.bytes[i] == 0, "a wildcard holds a byte");
    if (pattern.IsValid()) {
        const BytePattern again = ParsePattern(TextOf(pattern));
        Check(again.bytes == pattern.bytes && again.wildcard == pattern.wildcard, "the pattern does not read back");
    }

    const std::vector<uint64_t> expected = EveryMatch(haystack, pattern);
    const int64_t first = FindPattern(reinterpret_cast<const uint8_t*>(haystack.data()), haystack.size(), pattern);
    Check(first == (expected.empty() ? -1 : static_cast<int64_t>(expected.front())), "FindPattern differs");

    if (haystack.empty()) return 0;
    FakeProcess process;
    process.pid = SmallGame::kPid;
    const uint64_t base = 0x50000000;
    process.AddRegion(base, 0x10000 + haystack.size(), kPageReadOnly, kMemImage);
    process.WriteBytes(base, haystack.data(), haystack.size());
    FakeReader reader(process);
    const ModuleInfo module{"m", base, haystack.size(), ""};
    const size_t chunk = selector == 0xFF ? kModuleScanChunk : (selector & 0x3F) + 1u;
    const size_t maxHits = (selector >> 6 & 1) ? 1 : 1000000;
    std::vector<uint64_t> hits = ScanModule(reader, module, pattern, chunk, maxHits);
    std::vector<uint64_t> wanted;
    for (size_t i = 0; i < expected.size() && i < maxHits; ++i) wanted.push_back(base + expected[i]);
    Check(hits == wanted, "ScanModule differs from a plain search");
    return 0;
}
