// The chain list as a user's editor or a crash may leave it (a byte-order mark, tabs, notes,
// binary bytes). Every line that parses formats back to a line that parses to the same
// chain; the block reader and the line reader see, in blocks of any size, the chains and bad
// lines the whole-file reader sees, each bad line with its number; and the list a `chains`
// filter writes again holds exactly the chains it keeps, in order, and every bad line as it
// was (or, where one is too long to be written whole, is left as it was).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/chain_file_rewrite.h"
#include "support/chain_list.h"

namespace {

bool SameChain(const ModuleChain& a, const ModuleChain& b) {
    return a.module == b.module && a.rva == b.rva && a.offsets == b.offsets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input(data, size);
    const uint8_t first = input.Byte();
    const size_t blockSize = 1 + first % 5;
    const std::string text = input.Rest();

    ModuleChain chain, again;
    for (const std::string& line : SplitLines(text)) {
        if (!ParseChain(line, chain)) continue;
        const std::string formatted = FormatChain(chain);
        Check(ParseChain(formatted, again), "a formatted chain does not parse: " + formatted);
        Check(SameChain(chain, again), "a chain changed through its line: " + formatted);
    }

    const std::filesystem::path dir = FreshToolDirectory();
    const std::filesystem::path list = dir / "chains.txt";
    WriteFileBytes(list, text);
    ChainList whole;
    Check(ReadChainFile(list, whole), "the list could not be read");
    size_t chains = 0, badLines = 0;
    Check(ForEachChainBlock(list, blockSize,
                            [&](const ChainList& block) {
                                Check(block.size() <= blockSize, "a block larger than asked");
                                for (size_t i = 0; i < block.size(); ++i)
                                    Check(chains < whole.size() &&
                                              FormatChain(block.At(i)) == FormatChain(whole.At(chains + i)),
                                          "the blocks differ from the whole list");
                                chains += block.size();
                                badLines += block.badLines;
                            }),
          "the list could not be read in blocks");
    Check(chains == whole.size() && badLines == whole.badLines, "the blocks count other chains or bad lines");

    // Every line once: the chains by their index, the bad lines by ascending number.
    std::vector<std::string> bad;
    uint64_t indices = 0, lastNumber = 0;
    bool tooLong = false;
    Check(ForEachChainFileLine(
              list, [&](uint64_t index, const ChainParts&) { Check(index == indices++, "chain indices out of order"); },
              [&](uint64_t number, std::string_view line) {
                  Check(number > lastNumber, "bad line numbers out of order");
                  lastNumber = number;
                  tooLong = tooLong || line.size() > kLongestChainLine;
                  bad.emplace_back(line);
              }),
          "the list could not be read line by line");
    Check(indices == whole.size() && bad.size() == whole.badLines, "the line reader counts otherwise");

    // A filter keeps two chains of three, which ones the input's first byte says.
    std::vector<uint64_t> kept;
    for (uint64_t i = 0; i < whole.size(); ++i)
        if ((i + first) % 3 != 0) kept.push_back(i);
    const std::string before = ReadFileBytes(list);
    std::string error;
    const bool rewritten = RewriteChainFile(list, kept, error);
    if (!rewritten) {
        Check(tooLong, "a rewrite failed: " + error);
        Check(ReadFileBytes(list) == before, "a failed rewrite changed the list");
        return 0;
    }
    Check(!tooLong, "a line too long to keep whole was written again");
    ChainList after;
    Check(ReadChainFile(list, after), "the rewritten list could not be read");
    Check(after.size() == kept.size(), "the rewritten list holds other chains");
    for (size_t i = 0; i < kept.size(); ++i)
        Check(FormatChain(after.At(i)) == FormatChain(whole.At(kept[i])), "a kept chain changed");
    std::vector<std::string> badAfter;
    ForEachChainFileLine(
        list, [](uint64_t, const ChainParts&) {},
        [&](uint64_t, std::string_view line) { badAfter.emplace_back(line); });
    for (size_t i = 0; i < std::max(bad.size(), badAfter.size()); ++i)
        Check(i < bad.size() && i < badAfter.size() && badAfter[i] == bad[i],
              "bad line " + std::to_string(i + 1) + " was dropped or changed by the rewrite: '" +
                  (i < bad.size() ? bad[i] : "") + "' became '" + (i < badAfter.size() ? badAfter[i] : "") + "'");
    return 0;
}
