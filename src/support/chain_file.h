#pragma once
// The chain list, chains.txt beside the executable: static pointer chains written relative
// to a module, so that they still mean something after the game restarts at other
// addresses. One chain a line, upper-case hexadecimal:
//
//     PathOfExile.exe+0x45CCA28 +0x10 +0x3D8
//
// The module name is the text before the first "+0x" (matched without regard to case).
// a = the 8-byte value at (the module's base) + RVA; for every offset but the last,
// a = the 8-byte value at a + offset; the address is a + the last offset, all modulo 2^64.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/replacing_file.h"

// The list beside the executable that the searches feed and `chains` reads by default.
inline constexpr const char* kChainFileName = "chains.txt";

inline constexpr size_t kMaxChainOffsets = 16;

struct ModuleChain {
    std::string module;
    uint64_t rva = 0;
    std::vector<uint64_t> offsets;  // 1 to kMaxChainOffsets

    friend bool operator==(const ModuleChain&, const ModuleChain&) = default;
};

std::string FormatChain(const ModuleChain& chain);
// False for a line that is no chain: no module name, no RVA, no offset or more than 16, a
// number of more than 16 hexadecimal digits, or anything else out of place. Nothing is
// guessed; a line ending (CR LF) is not part of the line. `out` is written over either way
// (a list of millions parses into one ModuleChain, its room reused).
bool ParseChain(std::string_view line, ModuleChain& out);

// The chains of a file, held compactly: millions of them fit in tens of megabytes.
class ChainList {
public:
    size_t size() const { return entries.size(); }
    ModuleChain At(size_t i) const;
    // The index of the module name of chain i in ModuleNames().
    uint32_t ModuleIndex(size_t i) const { return entries[i].module; }
    const std::vector<std::string>& ModuleNames() const { return modules; }
    uint64_t Rva(size_t i) const { return entries[i].rva; }
    size_t OffsetCount(size_t i) const { return entries[i].offsetCount; }
    uint64_t Offset(size_t i, size_t k) const { return offsets[entries[i].firstOffset + k]; }

    void Add(const ModuleChain& chain);
    // Empties the list (bad lines too) but keeps its room and its module names.
    void Clear();
    // Room for about `chains` chains of `offsetsEach` offsets, so that a list of millions is
    // not copied again and again as it grows.
    void Reserve(size_t chains, size_t offsetsEach);
    uint64_t badLines = 0;  // lines that are no chain (blank lines are not counted)

private:
    struct Entry {
        uint64_t rva = 0;
        uint64_t firstOffset = 0;
        uint32_t module = 0;
        uint32_t offsetCount = 0;
    };
    std::vector<std::string> modules;  // each name once, as first written
    std::vector<Entry> entries;
    std::vector<uint64_t> offsets;
    uint32_t lastModule = 0;  // the module of the chain added last
};

// False when the file cannot be opened.
bool ReadChainFile(const std::filesystem::path& path, ChainList& out);

// The chains of a file a block of at most `blockSize` at a time, in file order, so that a
// list of millions takes the memory of one block: onBlock(block) with the block's chains
// and its badLines, the lines that are no chain since the block before (the last block may
// hold bad lines only). False when the file cannot be opened.
bool ForEachChainBlock(const std::filesystem::path& path, size_t blockSize,
                       const std::function<void(const ChainList& block)>& onBlock);

// Lines for a file being written, handed to its stream in blocks of 64 KiB: a text stream
// of the Windows C runtime (under Wine, at least) makes a system call of every line written
// on its own, and lists run to millions of lines.
class LineBlocks {
public:
    explicit LineBlocks(ReplacingFile& output) : file(output) {}
    // A line of the open file (its line end added).
    void Add(std::string_view line) {
        if (block.size() + line.size() + 1 > kBlock) Flush();
        block.append(line);
        block.push_back('\n');
    }
    // Everything added so far to the stream; before the file is committed.
    void Flush();

private:
    static constexpr size_t kBlock = size_t{1} << 16;
    ReplacingFile& file;
    std::string block;
};

// Adds the chains a search finds to a chain file. The lines already there keep their order
// and come first; a chain is appended unless the same chain is there already. The file is
// written under a temporary name from the first new chain on and takes the old one's place
// at Commit; nothing is written for a search that adds nothing. A search never finds the
// same chain twice, so only the old lines are looked up (by a 64-bit fingerprint each:
// memory stays small however many chains come).
class ChainFileMerge {
public:
    explicit ChainFileMerge(std::filesystem::path path);
    void Add(const ModuleChain& chain);
    // False with the operating system's code when the file could not be written.
    bool Commit(uint32_t& error);
    uint64_t Added() const { return added; }

private:
    // The fingerprints of the old lines, each found again in about two memory reads
    // (millions of chains are looked up): sorted, with where each run of fingerprints that
    // share their top bits starts (fingerprints spread evenly: a few to a run).
    class Fingerprints {
    public:
        void Add(uint64_t fingerprint) { sorted.push_back(fingerprint); }
        void Index();  // after the last Add
        bool Contains(uint64_t fingerprint) const;

    private:
        std::vector<uint64_t> sorted;
        std::vector<uint32_t> runStarts;  // one per value of the top bits, and the end
        int shift = 63;
    };

    void ReadOldLines();
    bool StartWriting();

    std::filesystem::path target;
    ReplacingFile file;
    LineBlocks lines{file};
    bool read = false;
    bool writing = false;
    bool failed = false;
    uint32_t openError = 0;
    Fingerprints present;
    uint64_t added = 0;
};
