#pragma once
// The game process as every command sees it: the reader attached to it, its id and its
// modules. The driver makes one when it has attached and hands it to the command, so no
// command looks the process up again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "core/modules.h"
#include "platform/platform.h"

// The game's executable, whose module holds the static cells the chains start from.
inline constexpr const char* kGameExecutable = "PathOfExile.exe";
// The executable of the game's Steam build.
inline constexpr const char* kSteamExecutable = "PathOfExileSteam.exe";

// Lists modules into its argument; false when the list cannot be taken.
using ModuleLister = std::function<bool(std::vector<ModuleInfo>&)>;

// The modules of the game process: its module snapshot (in load order), taken when first
// asked for, and the enumeration of the process for a name the snapshot lacks.
class GameModules {
public:
    GameModules() = default;
    GameModules(ModuleLister snapshot, ModuleLister enumeration);
    // Modules known up front; there is no enumeration.
    explicit GameModules(std::vector<ModuleInfo> snapshot);

    // Whether the snapshot could be taken; the list is empty when it could not.
    bool Listed() const;
    const std::vector<ModuleInfo>& Snapshot() const;
    // The first module of that name (ignoring case) in the snapshot, or, when the snapshot
    // has none of that name, in the enumeration (its first 1024 modules). True when its
    // base and size are both nonzero.
    bool Find(const std::string& name, ModuleInfo& out) const;
    // The game's own module: PathOfExile.exe, else the Steam build's executable.
    bool FindGame(ModuleInfo& out) const { return Find(kGameExecutable, out) || Find(kSteamExecutable, out); }
    // The module of the snapshot whose image holds `address`, or null.
    const ModuleInfo* Holding(uint64_t address) const;

private:
    void TakeSnapshot() const;

    ModuleLister snapshotLister;
    ModuleLister enumerationLister;
    mutable bool taken = false;
    mutable bool listed = false;
    mutable std::vector<ModuleInfo> snapshot;
};

struct GameTarget {
    IMemoryReader& reader;
    uint32_t pid = 0;
    GameModules modules;
};

// The driver's target: the reader attached to process `pid`, whose modules the operating
// system lists.
GameTarget AttachedGame(IMemoryReader& reader, uint32_t pid);
