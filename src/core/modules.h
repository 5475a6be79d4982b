#pragma once
// A loaded module of the game process, as the commands use it.

#include <cstdint>
#include <string>

struct ModuleInfo {
    std::string name;  // UTF-8
    uint64_t base = 0;
    uint64_t size = 0;
};

// ASCII case-insensitive equality, as Windows compares file names.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);
