#include "support/chain_list_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/byte_hash.h"
#include "fake/test_support.h"
#include "platform/platform.h"
#include "support/history.h"

namespace {

// Pieces of any size hash as the whole; a change of one bit, of the length or of the order
// of two words or two stripes changes the hash.
TEST(ByteHash, PiecesHashAsTheWholeAndEveryChangeShows) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 % 251);
    ByteHash whole;
    whole.Add(bytes.data(), bytes.size());
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{33}, size_t{500}}) {
        ByteHash pieces;
        for (size_t at = 0; at < bytes.size(); at += piece)
            pieces.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(pieces.Value(), whole.Value()) << piece;
        EXPECT_EQ(pieces.Bytes(), bytes.size());
    }
    const auto hashOf = [](const std::string& text) {
        ByteHash hash;
        hash.Add(text.data(), text.size());
        return hash.Value();
    };
    std::string flipped = bytes, longer = bytes + '\0', swapped = bytes, topBits = bytes, stripes = bytes;
    flipped[500] ^= 1;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
    // The top bits of two words a lane takes one after the other: a multiply alone would
    // carry both only to the top bit, where they cancel.
    topBits[7] ^= '\x80';
    topBits[39] ^= '\x80';
    std::swap_ranges(stripes.begin(), stripes.begin() + 32, stripes.begin() + 32);
    for (const std::string* other : {&flipped, &longer, &swapped, &topBits, &stripes})
        EXPECT_NE(hashOf(*other), whole.Value());
    EXPECT_NE(hashOf(""), hashOf(std::string(1, '\0')));
}

class ChainCacheTest : public FakeMachineTest {
protected:
    std::filesystem::path List() const { return exeDir / "chains.txt"; }
    std::filesystem::path Cache() const { return ChainCachePath(List()); }

    // The chains and bad lines the blocks give, forgotten when taken back.
    struct Seen {
        std::vector<std::string> chains;
        uint64_t badLines = 0;
        int startedOver = 0;
    };
    Seen Read(size_t blockSize) const {
        Seen seen;
        EXPECT_TRUE(ForEachCachedChainBlock(
            List(), blockSize,
            [&](const ChainList& block) {
                EXPECT_LE(block.size(), blockSize);
                for (size_t i = 0; i < block.size(); ++i) seen.chains.push_back(FormatChain(block.At(i)));
                seen.badLines += block.badLines;
            },
            [&] {
                seen.chains.clear();
                seen.badLines = 0;
                ++seen.startedOver;
            }));
        return seen;
    }
    // What the text itself says.
    Seen Text() const {
        ChainList list;
        EXPECT_TRUE(ReadChainFile(List(), list));
        Seen seen;
        for (size_t i = 0; i < list.size(); ++i) seen.chains.push_back(FormatChain(list.At(i)));
        seen.badLines = list.badLines;
        return seen;
    }
    // Whether the cache is whole and made from the text there now.
    bool CacheMatches(size_t blockSize) const {
        const std::string text = ReadBinaryExeFile("chains.txt");
        ByteHash hash;
        hash.Add(text.data(), text.size());
        std::FILE* file = platform::OpenFile(Cache(), "rb");
        if (!file) return false;
        ChainCacheReader reader(file, blockSize);
        ChainList block;
        while (reader.Next(block)) {}
        std::fclose(file);
        return reader.Whole(text.size(), hash.Value());
    }
    void WriteCache(const std::string& bytes) const {
        std::FILE* file = platform::OpenFile(Cache(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
};

const std::string kList =
    "A.exe+0x10 +0x8 +0x3D8\n"
    "A.exe+0x18 +0x8 +0x3D8\n"
    "not a chain\r\n"
    "B.dll+0x20 +0x1 +0x2\n"
    "\n"
    "a.exe+0x28 +0x8 +0x3D8\n"
    "A.exe+0x30 +0x8\n"
    "B.dll+0xFFFFFFFFFFFFFFFF +0x1 +0x2 +0x3 +0x4 +0x5 +0x6 +0x7 +0x8 +0x9 +0xA +0xB +0xC +0xD +0xE +0xF +0x10\n"
    "A.exe+0x38 +0x8 +0x3D8\n";

TEST_F(ChainCacheTest, TheListIsReadFromItsCacheOnceMadeAsFromTheText) {
    WriteExeFile("chains.txt", kList);
    const Seen text = Text();
    ASSERT_EQ(text.chains.size(), 7u);
    for (const size_t blockSize : {size_t{3}, size_t{1000}}) {
        SCOPED_TRACE(blockSize);
        std::filesystem::remove(Cache());
        for (int run = 0; run < 2; ++run) {
            const Seen seen = Read(blockSize);
            EXPECT_EQ(seen.chains, text.chains);
            EXPECT_EQ(seen.badLines, text.badLines);
            EXPECT_EQ(seen.startedOver, 0);
            EXPECT_TRUE(CacheMatches(blockSize));
        }
    }
    EXPECT_EQ(ReadExeFile("chains.txt"), kList) << "the text is only read";
}

// A cache that is not that of the text there now (the text edited by hand, the cache torn,
// changed, foreign or of larger blocks) is passed over, whatever it has given taken back,
// and made again from the text.
TEST_F(ChainCacheTest, ACacheThatIsNotTheTextsIsPassedOverAndMadeAgain) {
    constexpr size_t kBlock = 3;
    WriteExeFile("chains.txt", kList);
    Read(kBlock);
    const std::string made = ReadBinaryExeFile("chains.txt.cache");
    ASSERT_TRUE(CacheMatches(kBlock));
    std::string sameLength = kList, longer = kList + "C.dll+0x1 +0x2\n";
    sameLength[5] = '2';  // A.exe+0x20 in place of +0x10
    const struct {
        const char* what;
        std::string text, cache;
        size_t blockSize;
    } cases[] = {
        {"the text edited, same length", sameLength, made, kBlock},
        {"a line added to the text", longer, made, kBlock},
        {"no cache", kList, "", kBlock},
        {"the header only", kList, made.substr(0, 8), kBlock},
        {"torn in the middle", kList, made.substr(0, made.size() / 2), kBlock},
        {"the last byte missing", kList, made.substr(0, made.size() - 1), kBlock},
        {"a byte more", kList, made + '\0', kBlock},
        {"a byte of a chain changed", kList, made.substr(0, 60) + char(made[60] ^ 0x40) + made.substr(61), kBlock},
        {"the text's hash changed", kList,
         made.substr(0, made.size() - 9) + char(made[made.size() - 9] ^ 1) + made.substr(made.size() - 8), kBlock},
        {"a foreign file", kList, kList, kBlock},
        {"blocks larger than asked", kList, made, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteExeFile("chains.txt", c.text);
        WriteCache(c.cache);
        const Seen seen = Read(c.blockSize), text = Text();
        EXPECT_EQ(seen.chains, text.chains);
        EXPECT_EQ(seen.badLines, text.badLines);
        EXPECT_TRUE(CacheMatches(c.blockSize));
        WriteExeFile("chains.txt", kList);
        WriteCache(made);
    }
    EXPECT_TRUE(ToolHistory().Entries().empty()) << "a cache replaced is made again, never kept";
}

TEST_F(ChainCacheTest, AListThatCannotBeReadIsNotReadFromACache) {
    WriteExeFile("chains.txt", kList);
    Read(1000);
    std::filesystem::rename(List(), exeDir / "gone.txt");
    bool handed = false;
    EXPECT_FALSE(ForEachCachedChainBlock(
        List(), 1000, [&](const ChainList&) { handed = true; }, [] {}));
    EXPECT_FALSE(handed);
}

}  // namespace
