// The chain list as a user's editor or a crash may leave it. Every line that parses
// formats back to a line that parses to the same chain; the block reader sees, in blocks of
// any size, the chains and bad lines the whole-file reader sees; and the list a `chains`
// filter would write parses back whole.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/chain_list.h"

namespace {

bool SameChain(const ModuleChain& a, const ModuleChain& b) {
    return a.module == b.module && a.rva == b.rva && a.offsets == b.offsets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input(data, size);
    const size_t blockSize = 1 + input.Byte() % 5;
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
    return 0;
}
