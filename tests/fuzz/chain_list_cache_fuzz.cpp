// The chain list's cache as a crash, a disk or another program may leave it: whatever its
// bytes, the chains read with it are those of the text beside it, never a crash, and the
// cache is made again to match the text.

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

struct Seen {
    std::vector<std::string> chains;
    uint64_t badLines = 0;
};

Seen ReadWithCache(const std::filesystem::path& list, size_t blockSize) {
    Seen seen;
    const bool read = ForEachCachedChainBlock(
        list, blockSize,
        [&](const ChainList& block) {
            Check(block.size() <= blockSize, "a block larger than asked");
            for (size_t i = 0; i < block.size(); ++i) seen.chains.push_back(FormatChain(block.At(i)));
            seen.badLines += block.badLines;
        },
        [&] { seen = Seen{}; });
    Check(read, "the list could not be read");
    return seen;
}

bool CacheMatches(const std::filesystem::path& list, size_t blockSize) {
    const std::string text = ReadFileBytes(list);
    ByteHash hash;
    hash.Add(text.data(), text.size());
    std::FILE* file = platform::OpenFile(ChainCachePath(list), "rb");
    if (!file) return false;
    ChainCacheReader reader(file, blockSize);
    ChainList block;
    while (reader.Next(block)) {
    }
    std::fclose(file);
    return reader.Whole(text.size(), hash.Value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input(data, size);
    const size_t blockSize = 1 + input.Byte() % 5;
    const std::filesystem::path dir = FreshToolDirectory();
    const std::filesystem::path list = dir / "chains.txt";
    WriteFileBytes(list, kList);
    WriteFileBytes(ChainCachePath(list), input.Rest());

    const Seen seen = ReadWithCache(list, blockSize);
    ChainList text;
    Check(ReadChainFile(list, text), "the text could not be read");
    Check(seen.chains.size() == text.size() && seen.badLines == text.badLines, "other chains than the text's");
    for (size_t i = 0; i < text.size(); ++i)
        Check(seen.chains[i] == FormatChain(text.At(i)), "a chain other than the text's: " + seen.chains[i]);
    Check(CacheMatches(list, blockSize), "the cache was not made again");
    return 0;
}
