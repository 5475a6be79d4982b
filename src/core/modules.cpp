#include "core/modules.h"

#include <vector>

#include "platform/platform.h"

namespace {

// The enumeration looks at no more modules than its fixed handle array holds.
constexpr size_t kMaxEnumeratedModules = 1024;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Fill(const ModuleEntry& entry, ModuleInfo& out) {
    out.name = entry.name;
    out.base = entry.base;
    out.size = entry.size;
    return out.base != 0 && out.size != 0;
}

}  // namespace

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool FindModule(uint32_t pid, const std::string& name, ModuleInfo& out) {
    std::vector<ModuleEntry> modules;
    if (platform::SnapshotModules(pid, modules)) {
        for (const ModuleEntry& entry : modules)
            if (EqualsIgnoreCase(entry.name, name)) return Fill(entry, out);
    }
    return FindModuleByEnumeration(pid, name, out);
}

bool FindModuleByEnumeration(uint32_t pid, const std::string& name, ModuleInfo& out) {
    std::vector<ModuleEntry> modules;
    if (!platform::EnumerateModules(pid, modules)) return false;
    if (modules.size() > kMaxEnumeratedModules) modules.resize(kMaxEnumeratedModules);
    for (const ModuleEntry& entry : modules)
        if (EqualsIgnoreCase(entry.name, name)) return Fill(entry, out);
    return false;
}
