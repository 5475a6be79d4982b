#pragma once
// The chain list as parsed, kept beside it in a binary file (chains.txt.cache for
// chains.txt), so that a list of millions is not parsed again on every run. The text stays
// the user's file and the one that counts: the cache names the length and a hash of the
// text it was made from, and is used only when the text read now has both. A cache that is
// missing, torn, foreign or made from other text is passed over and made again; deleting
// it costs only the next run's parse.
//
// Layout (little-endian): "OSTRKCL3" (3: chains read as the list now reads them, a
// byte-order mark and leading blanks set aside; caches of earlier rules are foreign and
// made again), then blocks, each
//     u32 chains, u32 names, u64 bad lines, u64 offset words,
//     names (u32 length, bytes), offset words (u64), chains (u64 RVA, u32 first offset word,
//     u16 module, u16 offsets),
// then u32 0xFFFFFFFF, u64 text length, u64 text hash, u64 hash of the bytes up to the text
// length.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_hash.h"
#include "support/chain_list.h"
#include "support/replacing_file.h"

std::filesystem::path ChainCachePath(const std::filesystem::path& list);

// The blocks of ChainBlocks that come from the cache, read with `out` as their room.
// Next: false at the end or at anything out of place (Whole says which).
class ChainCacheReader {
public:
    ChainCacheReader(std::FILE* cache, size_t largestBlock) : file(cache), blockSize(largestBlock) {}
    bool Next(ChainList& out);
    // After Next returned false: the cache ended as it should, made from text of this
    // length and hash.
    bool Whole(uint64_t textLength, uint64_t textHash) const;

private:
    bool Read(void* to, size_t size);
    bool Stop();  // out of place: no more blocks, and not whole
    bool ReadBlock(ChainList& out, uint32_t chains);

    std::FILE* file;
    size_t blockSize;
    std::vector<uint8_t> bytes;
    std::string name;
    std::vector<uint64_t> offsetWords;
    ByteHash body;
    bool ended = false;
    uint64_t length = 0, hash = 0;
};

// Writes the cache of a list a block at a time; Finish puts it in place.
class ChainCacheWriter {
public:
    explicit ChainCacheWriter(const std::filesystem::path& list);
    void Add(const ChainList& block);
    // False when it could not be written (the old cache, if any, stays; it no longer matches).
    bool Finish(uint64_t textLength, uint64_t textHash);

private:
    void Write(const void* from, size_t size);

    ReplacingFile file;
    ByteHash body;
    std::vector<uint8_t> bytes;
    bool failed = false;
};

// ForEachChainBlock with the cache: its blocks when it matches the text, else the text's
// blocks (and a new cache). Blocks from a cache found not to match only at its end are
// taken back with onStartOver() before the text's come. False when the list cannot be read.
bool ForEachCachedChainBlock(const std::filesystem::path& list, size_t blockSize,
                             const std::function<void(const ChainList& block)>& onBlock,
                             const std::function<void()>& onStartOver);
// The cache made afresh from the list's text (the tool wrote the list); false when it could
// not be.
bool MakeChainCache(const std::filesystem::path& list, size_t blockSize);
