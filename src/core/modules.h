#pragma once
// Finding a loaded module of the game process by name.

#include <cstdint>
#include <string>

struct ModuleInfo {
    std::string name;  // UTF-8
    uint64_t base = 0;
    uint64_t size = 0;
};

// The first module of that name (ignoring case) in the process's module snapshot, or,
// when the snapshot has none, by enumeration. True when base and size are both nonzero.
bool FindModule(uint32_t pid, const std::string& name, ModuleInfo& out);
bool FindModuleByEnumeration(uint32_t pid, const std::string& name, ModuleInfo& out);

// ASCII case-insensitive equality, as Windows compares file names.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);
