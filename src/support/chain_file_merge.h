#pragma once
// Adding a search's chains to a chain list file without writing any of them twice.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/chain_format.h"
#include "support/line_block.h"
#include "support/replacing_file.h"

// Adds the chains a search finds to a chain file. The lines already there keep their order
// and come first; a chain is appended unless the same chain is there already. The file is
// written under a temporary name from the first new chain on and takes the old one's place
// at Commit; nothing is written for a search that adds nothing. A search never finds the
// same chain twice, so only the old lines are looked up (by a 64-bit fingerprint each:
// memory stays small however many chains come).
class ChainFileMerge {
public:
    explicit ChainFileMerge(const std::filesystem::path& path);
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
        bool Empty() const { return sorted.empty(); }

    private:
        std::vector<uint64_t> sorted;
        std::vector<uint32_t> runStarts;  // one per value of the top bits, and the end
        int shift = 63;
    };

    void ReadOldLines();
    bool StartWriting();

    std::filesystem::path target;
    ReplacingFile file;
    LineBlock lines;
    bool read = false;
    bool writing = false;
    bool failed = false;
    uint32_t openError = 0;
    Fingerprints present;
    uint64_t added = 0;
    std::string text;  // the line of the chain being added
    ChainTextWriter writer;
};
