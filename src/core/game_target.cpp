/*
 * GameModules answers module lookups for the target process from a snapshot taken lazily on first
 * use, and falls back to a fresh enumeration only for a name the snapshot lacks. AttachedGame
 * binds both listers to the platform calls for one pid.
 */
#include "core/game_target.h"

#include <utility>

namespace {

// The enumeration looks at no more modules than its fixed handle array holds.
constexpr size_t kMaxEnumeratedModules = 1024;

const ModuleInfo* Named(const std::vector<ModuleInfo>& modules, const std::string& name) {
    for (const ModuleInfo& entry : modules)
        if (EqualsIgnoreCase(entry.name, name)) return &entry;
    return nullptr;
}

bool Fill(const ModuleInfo& entry, ModuleInfo& out) {
    out = entry;
    return out.base != 0 && out.size != 0;
}

}  // namespace

GameModules::GameModules(ModuleLister snapshotOf, ModuleLister enumerationOf)
    : snapshotLister(std::move(snapshotOf)), enumerationLister(std::move(enumerationOf)) {}

// Marked taken and listed so TakeSnapshot never calls the absent lister.
GameModules::GameModules(std::vector<ModuleInfo> modules) : taken(true), listed(true), snapshot(std::move(modules)) {}

void GameModules::TakeSnapshot() const {
    // taken is set before listing, so a lister that fails is never asked again and the snapshot
    // stays empty.
    if (taken) return;
    taken = true;
    listed = snapshotLister && snapshotLister(snapshot);
    if (!listed) snapshot.clear();
}

bool GameModules::Listed() const {
    TakeSnapshot();
    return listed;
}

const std::vector<ModuleInfo>& GameModules::Snapshot() const {
    TakeSnapshot();
    return snapshot;
}

bool GameModules::Find(const std::string& name, ModuleInfo& out) const {
    // A snapshot entry wins even with a zero base or size; Find then returns false without trying
    // the enumeration.
    if (const ModuleInfo* entry = Named(Snapshot(), name)) return Fill(*entry, out);
    // Reaching here lists the process anew on every call; nothing of it is kept.
    std::vector<ModuleInfo> enumerated;
    if (!enumerationLister || !enumerationLister(enumerated)) return false;
    if (enumerated.size() > kMaxEnumeratedModules) enumerated.resize(kMaxEnumeratedModules);
    const ModuleInfo* entry = Named(enumerated, name);
    return entry && Fill(*entry, out);
}

const ModuleInfo* GameModules::Holding(uint64_t address) const {
    // The first module in load order that contains the address wins.
    for (const ModuleInfo& module : Snapshot())
        if (module.Contains(address)) return &module;
    return nullptr;
}

GameTarget AttachedGame(IMemoryReader& reader, uint32_t pid) {
    // The lambdas capture pid by value, so the listers do not depend on the caller's variable.
    return GameTarget{
        reader, pid,
        GameModules([pid](std::vector<ModuleInfo>& out) { return platform::SnapshotModules(pid, out); },
                    [pid](std::vector<ModuleInfo>& out) { return platform::EnumerateModules(pid, out); })};
}
