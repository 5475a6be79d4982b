// The chain list's cache as a crash, a disk or another program may leave it: whatever its
// bytes, reading it never crashes nor gives a block larger than asked, and a cache that
// reads as whole and made from the text beside it gives exactly the text's chains.

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_hash.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "support/chain_list_cache.h"

namespace {

const char kList[] =
    "A.exe+0x10 +0x8 +0x3D8\nA.exe+0x18 +0x8 +0x3D8\nnot a chain\nB.dll+0x20 +0x1 +0x2\nA.exe+0x30 +0x8\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input(data, size);
    const size_t blockSize = 1 + input.Byte() % 5;
    const std::filesystem::path dir = FreshToolDirectory(), cache = dir / "chains.txt.cache";
    WriteFileBytes(cache, input.Rest());

    std::FILE* file = platform::OpenFile(cache, "rb");
    Check(file != nullptr, "the cache could not be opened");
    ChainCacheReader reader(file, blockSize);
    ChainList block;
    std::vector<std::string> chains;
    uint64_t badLines = 0;
    while (reader.Next(block)) {
        Check(block.size() <= blockSize, "a block larger than asked");
        for (size_t i = 0; i < block.size(); ++i) chains.push_back(FormatChain(block.At(i)));
        badLines += block.badLines;
    }
    std::fclose(file);

    const std::string text = kList;
    ByteHash hash;
    hash.Add(text.data(), text.size());
    if (!reader.Whole(text.size(), hash.Value())) return 0;
    WriteFileBytes(dir / "chains.txt", text);
    ChainList list;
    Check(ReadChainFile(dir / "chains.txt", list), "the text could not be read");
    Check(chains.size() == list.size() && badLines == list.badLines, "a whole cache gives other chains than the text");
    for (size_t i = 0; i < list.size(); ++i)
        Check(chains[i] == FormatChain(list.At(i)), "a whole cache gives a chain other than the text's: " + chains[i]);
    return 0;
}
