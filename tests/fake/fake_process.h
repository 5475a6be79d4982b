#pragma once
// An in-memory game process for tests: regions with state, protection, type and
// allocation base, sparse contents, unreadable stretches and a module list. The fake
// platform (fake_platform.cpp) answers every operating-system call from these, so a
// command runs against it exactly as against a live game.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game_target.h"
#include "core/memory_reader.h"
#include "core/regions.h"
#include "platform/platform.h"

// An atomic counter that copies by value, so that a fake process stays assignable.
template <typename T>
struct CopyableAtomic : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    CopyableAtomic(const CopyableAtomic& other) : std::atomic<T>(other.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& other) {
        this->store(other.load());
        return *this;
    }
};

class FakeProcess {
public:
    uint32_t pid = 0;
    std::string exeName;
    std::vector<ModuleInfo> modules;            // what a module snapshot lists
    std::vector<ModuleInfo> enumeratedModules;  // what the enumeration fallback lists
    bool snapshotFails = false;
    bool enumerationFails = false;
    // Counts every read call, successful or not. Sweeps read on several threads at once.
    CopyableAtomic<uint64_t> readCalls{0};
    // After this many further reads every read fails (the game has exited); -1 = never.
    CopyableAtomic<int64_t> readsBeforeExit{-1};
    // Reads of reserved and no-access pages succeed, as Wine's ReadProcessMemory reads any
    // page the kernel has mapped; region queries still call those pages unreadable.
    bool readsMappedPagesAsWine = false;
    // Whether the game has exited (its reads have run out): what the system says of it.
    bool Exited() const { return readsBeforeExit.load() == 0; }

    // Adds a region; allocationBase 0 means the region's own base.
    RegionInfo& AddRegion(uint64_t base, uint64_t size, uint32_t protect = kPageReadWrite, uint32_t type = kMemPrivate,
                          uint32_t state = kMemCommit, uint64_t allocationBase = 0);
    void AddModule(const std::string& name, uint64_t base, uint64_t size, const std::string& path = "");

    void WriteBytes(uint64_t address, const void* data, size_t size);
    template <typename T>
    void Write(uint64_t address, const T& value) {
        WriteBytes(address, &value, sizeof(T));
    }
    // Reads touching [address, address + size) fail although the region is readable.
    void MakeUnreadable(uint64_t address, uint64_t size);

    bool Read(uint64_t address, void* buffer, size_t size);
    bool Query(uint64_t address, RegionInfo& out) const;

private:
    static constexpr uint64_t kPage = 0x1000;
    std::vector<RegionInfo> regions;                        // sorted by base
    std::map<uint64_t, std::unique_ptr<uint8_t[]>> pages;   // page number -> contents
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;  // [lo, hi)

    bool IsReadable(uint64_t address, size_t size) const;
};

// A reader straight over a fake process, for tests that need no platform.
class FakeReader final : public IMemoryReader {
public:
    explicit FakeReader(FakeProcess& game) : process(game) { pid = game.pid; }
    const char* Name() const override { return "Fake"; }
    bool Attach(uint32_t processId) override {
        pid = processId;
        return true;
    }
    void Detach() override { pid = 0; }
    bool Read(uint64_t address, void* buffer, size_t size) override {
        return pid != 0 && buffer && size != 0 && process.Read(address, buffer, size);
    }
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return WalkReadableRegions(*this, visit); }
    bool QueryRegion(uint64_t address, RegionInfo& out) override { return pid != 0 && process.Query(address, out); }
    bool ProcessEnded() override { return process.Exited(); }

private:
    FakeProcess& process;
};

// The modules of a fake process as a command sees them: its snapshot, or its enumeration
// for a name the snapshot lacks, each taken when asked for.
inline GameModules ModulesOf(FakeProcess& process) {
    return GameModules(
        [&process](std::vector<ModuleInfo>& out) {
            if (process.snapshotFails) return false;
            out = process.modules;
            return true;
        },
        [&process](std::vector<ModuleInfo>& out) {
            if (process.enumerationFails) return false;
            out = process.enumeratedModules;
            return true;
        });
}

// The machine the fake platform pretends to be.
struct FakeSystem {
    std::vector<std::unique_ptr<FakeProcess>> processes;  // in listing order
    std::filesystem::path executablePath;                 // the tool's own path
    bool elevated = true;
    uint32_t relaunchError = 0;  // nonzero: the elevated copy cannot be started
    std::vector<std::vector<std::string>> elevatedRuns;
    int elevatedExitCode = 0;             // what the elevated copy exits with
    uint32_t grantedAccess = 0xFFFFFFFF;  // rights an OpenProcess may get
    uint32_t refusalError = 5;            // the error of a refused OpenProcess
    bool concurrentReads = true;          // whether sweeps read on several threads
    bool errorTerminal = false;           // whether standard error is a terminal
    std::vector<uint32_t> openRequests;   // access masks asked, in order
    // What HostPathsFor answers for a Windows path; a path not listed has no place here.
    std::map<std::string, std::vector<std::filesystem::path>> hostPaths;

    FakeProcess& AddProcess(uint32_t pid, const std::string& exeName);
    FakeProcess* Find(uint32_t pid);
};

// The fake machine the fake platform answers from; Reset gives a fresh one whose
// executable lives in `exeDirectory`.
FakeSystem& Fake();
void ResetFake(const std::filesystem::path& exeDirectory);
