#pragma once
// Reading /proc/PID/maps into the region and module views the tool works with.
//
// A process that holds PE images is a Windows program run by Wine. The tool then shows it
// as the Windows build sees it under Wine: its modules are the PE images the Windows
// loader lists, and Wine's own Linux side (the ELF loader and libraries, the kernel's
// [heap] and [stack]) is free address space, as VirtualQueryEx answers there. A process
// without PE images is a native one: its modules are its ELF images.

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
    bool shared = false;  // 's' (a shared mapping) rather than 'p' (private, copy-on-write)
    uint64_t offset = 0;  // where in the file the mapping starts
    std::string path;     // empty for anonymous memory; "[heap]" and the like for the kernel's

    bool IsFile() const { return !path.empty() && path[0] == '/'; }
};

// Anonymous entries larger than this are cut into pieces of this size: the kernel merges
// adjacent anonymous mappings into one entry, far larger than any one allocation.
inline constexpr uint64_t kMaxAnonymousRegion = 0x10000000;

std::vector<Mapping> ParseMaps(const std::string& text);

// Reads `size` bytes at an address of the process (the headers of images, the loader's
// list); true only when all of them were read.
using MemoryPeek = std::function<bool(uint64_t address, void* buffer, size_t size)>;

// The whole user address space as consecutive regions, gaps as free regions. The regions
// of an image (found with `peek`) carry its base as their allocation base and are one
// region per run of equal protection, as VirtualQueryEx shows an image.
std::vector<RegionInfo> RegionsFromMappings(const std::vector<Mapping>& mappings, const MemoryPeek& peek);

// The modules: under Wine the Windows loader's list (in load order), else the PE images
// (the program first, then by address); in a native process the ELF images by address.
std::vector<ModuleInfo> ModulesFromMappings(const std::vector<Mapping>& mappings, const MemoryPeek& peek);

}  // namespace platform::linux_maps
