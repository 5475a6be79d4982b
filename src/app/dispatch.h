#pragma once
// From the command line to one command.

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "vitals/expected.h"

// The pool values `probe-pools` searches for; 0 means not given.
struct PoolOptions {
    uint32_t mana = 0;
    uint32_t spiritCur = 0;
    uint32_t spiritMax = 0;
    uint32_t rageMax = 0;
    bool fast = false;
};

// The row the dispatcher chose and the arguments it converted for it. An empty word
// stands for the usage text.
struct CommandRequest {
    std::string word;
    uint64_t address = 0;    // entscan, ptrscan, ptrdeep, read, probe-pools, probe-terrain, bridge
    uint64_t maxOffset = 0;  // ptrdeep
    int32_t maxDepth = 0;    // ptrdeep
    uint64_t byteCount = 0;  // read: a signed count widened with its sign
    uint32_t value = 0;      // scan-hp value, findplayer maximum life
    int32_t newLife = -1;    // findplayer rescan
    std::string path;        // readall file, findplayer rescan file
    std::string rescan;      // scan-hp
    std::string rescanChanged;
    std::string mode, first, second;  // scan-float
    vitals_fingerprint::Expected expected;  // label-registry
    PoolOptions pools;                      // probe-pools
};

// `args` holds the program name at position 0.
CommandRequest ParseCommand(const std::vector<std::string>& args);
vitals_fingerprint::Expected ParseLabelRegistryOptions(const std::vector<std::string>& args);
PoolOptions ParseProbePoolsOptions(const std::vector<std::string>& args);

void RunCommand(IMemoryReader& reader, uint32_t pid, const CommandRequest& request);
void PrintUsage();
