#pragma once
// Reading /proc/PID/maps into the region and module views the tool works with.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::linux_maps {

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    bool read = false, write = false, execute = false;
    std::string path;  // empty for anonymous memory; "[heap]" and the like for the kernel's

    bool IsFile() const { return !path.empty() && path[0] == '/'; }
};

// Anonymous entries larger than this are cut into pieces of this size: the kernel merges
// adjacent anonymous mappings into one entry, far larger than any one allocation.
inline constexpr uint64_t kMaxAnonymousRegion = 0x10000000;

std::vector<Mapping> ParseMaps(const std::string& text);

// The whole user address space as consecutive regions, gaps as free regions.
std::vector<RegionInfo> RegionsFromMappings(const std::vector<Mapping>& mappings);

// Reads `size` bytes at an address of the process; used for the PE header of modules.
using MemoryPeek = std::function<bool(uint64_t address, void* buffer, size_t size)>;

// File-backed mappings grouped by file, lowest base first.
std::vector<ModuleInfo> ModulesFromMappings(const std::vector<Mapping>& mappings, const MemoryPeek& peek);

}  // namespace platform::linux_maps
