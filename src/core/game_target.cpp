#include "core/game_target.h"

#include <utility>

namespace {

// The enumeration looks at no more modules than its fixed handle array holds.
constexpr size_t kMaxEnumeratedModules = 1024;

const ModuleEntry* Named(const std::vector<ModuleEntry>& modules, const std::string& name) {
    for (const ModuleEntry& entry : modules)
        if (EqualsIgnoreCase(entry.name, name)) return &entry;
    return nullptr;
}

bool Fill(const ModuleEntry& entry, ModuleInfo& out) {
    out.name = entry.name;
    out.base = entry.base;
    out.size = entry.size;
    return out.base != 0 && out.size != 0;
}

}  // namespace

GameModules::GameModules(ModuleLister snapshotOf, ModuleLister enumerationOf)
    : snapshotLister(std::move(snapshotOf)), enumerationLister(std::move(enumerationOf)) {}

GameModules::GameModules(std::vector<ModuleEntry> modules)
    : taken(true), listed(true), snapshot(std::move(modules)) {}

void GameModules::TakeSnapshot() const {
    if (taken) return;
    taken = true;
    listed = snapshotLister && snapshotLister(snapshot);
    if (!listed) snapshot.clear();
}

bool GameModules::Listed() const {
    TakeSnapshot();
    return listed;
}

const std::vector<ModuleEntry>& GameModules::Snapshot() const {
    TakeSnapshot();
    return snapshot;
}

bool GameModules::Find(const std::string& name, ModuleInfo& out) const {
    if (const ModuleEntry* entry = Named(Snapshot(), name)) return Fill(*entry, out);
    std::vector<ModuleEntry> enumerated;
    if (!enumerationLister || !enumerationLister(enumerated)) return false;
    if (enumerated.size() > kMaxEnumeratedModules) enumerated.resize(kMaxEnumeratedModules);
    const ModuleEntry* entry = Named(enumerated, name);
    return entry && Fill(*entry, out);
}

const ModuleEntry* GameModules::Holding(uint64_t address) const {
    for (const ModuleEntry& module : Snapshot())
        if (address >= module.base && address - module.base < module.size) return &module;
    return nullptr;
}

GameTarget AttachedGame(IMemoryReader& reader, uint32_t pid) {
    return GameTarget{reader, pid,
                      GameModules([pid](std::vector<ModuleEntry>& out) { return platform::SnapshotModules(pid, out); },
                                  [pid](std::vector<ModuleEntry>& out) { return platform::EnumerateModules(pid, out); })};
}
