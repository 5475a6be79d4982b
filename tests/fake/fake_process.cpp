/*
 * Implements the fake process's memory: regions kept sorted by base, contents in a sparse map of 4
 * KiB pages created on first write, and ranges marked unreadable. Read first spends one of the
 * reads left before exit, then checks readability region by region through Query, then copies the
 * written pages over a zeroed buffer. Query answers both for added regions, narrowed to the page
 * through RegionFromPageOf, and for the free gaps between them. The FakeSystem lives in a
 * function-local static that ResetFake replaces wholesale.
 */
#include "fake/fake_process.h"

#include <algorithm>

RegionInfo& FakeProcess::AddRegion(uint64_t base, uint64_t size, uint32_t protect, uint32_t type, uint32_t state,
                                   uint64_t allocationBase) {
    RegionInfo region;
    region.baseAddress = base;
    region.regionSize = size;
    region.protect = protect;
    region.type = type;
    region.state = state;
    region.allocationBase = allocationBase ? allocationBase : base;
    // upper_bound places a region after any with the same base, keeping the vector sorted. The
    // returned reference lasts only until the next insertion.
    auto at = std::upper_bound(regions.begin(), regions.end(), base,
                               [](uint64_t b, const RegionInfo& r) { return b < r.baseAddress; });
    return *regions.insert(at, region);
}

void FakeProcess::AddModule(const std::string& name, uint64_t base, uint64_t size, const std::string& path) {
    // Both lists get the module, so snapshot and enumeration agree unless a test edits one.
    modules.push_back({name, base, size, path});
    enumeratedModules.push_back({name, base, size, path});
}

void FakeProcess::WriteBytes(uint64_t address, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const uint64_t page = address / kPage;
        const uint64_t within = address % kPage;
        // Writes split at page borders: address 0x1FF0 with size 0x20 writes 0x10 bytes at offset
        // 0xFF0 of page 1, then 0x10 bytes at the start of page 2.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kPage - within));
        auto& contents = pages[page];
        if (!contents) {
            contents = std::make_unique<uint8_t[]>(kPage);
            // Fresh pages are zeroed, so their unwritten parts read as 0.
            std::memset(contents.get(), 0, kPage);
        }
        std::memcpy(contents.get() + within, bytes, n);
        bytes += n;
        address += n;
        size -= n;
    }
}

void FakeProcess::MakeUnreadable(uint64_t address, uint64_t size) { unreadable.emplace_back(address, address + size); }

bool FakeProcess::IsReadable(uint64_t address, size_t size) const {
    const uint64_t end = address + size;
    // A range that wraps past 2^64 is refused.
    if (end < address) return false;
    for (const auto& [lo, hi] : unreadable)
        if (address < hi && lo < end) return false;
    uint64_t cursor = address;
    while (cursor < end) {
        RegionInfo region;
        if (!Query(cursor, region)) return false;
        // As the system reads: committed pages that are neither no-access nor guard pages.
        const bool readable =
            region.state == kMemCommit && region.protect != 0 && (region.protect & (kPageNoAccess | kPageGuard)) == 0;
        // With the Wine flag, any region that is not free passes, whatever its protection.
        if (!readable && !(readsMappedPagesAsWine && region.state != kMemFree)) return false;
        cursor = region.baseAddress + region.regionSize;
    }
    return true;
}

bool FakeProcess::Read(uint64_t address, void* buffer, size_t size) {
    ++readCalls;
    int64_t left = readsBeforeExit.load();
    // Decrements only while the count is positive, so -1 never changes. The read that takes the
    // count from 1 to 0 still succeeds; every later one fails, and Exited turns true.
    while (left > 0 && !readsBeforeExit.compare_exchange_weak(left, left - 1)) {}
    if (left == 0) return false;
    if (!IsReadable(address, size)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, size);
    // Copy only the pages that were ever written; the rest read as zeros.
    auto it = pages.lower_bound(address / kPage);
    // Starts at the page holding address and stops at the first page starting at or past the end.
    // A read of 0x20 bytes at 0x1FF0 copies from pages 1 and 2.
    for (; it != pages.end() && it->first * kPage < address + size; ++it) {
        const uint64_t pageStart = it->first * kPage;
        const uint64_t from = std::max(pageStart, address);
        const uint64_t to = std::min(pageStart + kPage, address + size);
        std::memcpy(out + (from - address), it->second.get() + (from - pageStart), to - from);
    }
    return true;
}

bool FakeProcess::Query(uint64_t address, RegionInfo& out) const {
    if (address >= kUserSpaceEnd) return false;
    auto at = std::upper_bound(regions.begin(), regions.end(), address,
                               [](uint64_t a, const RegionInfo& r) { return a < r.baseAddress; });
    if (at != regions.begin()) {
        const RegionInfo& before = *(at - 1);
        // Unsigned subtraction, so this single comparison checks that address lies in [base, base
        // + size).
        if (address - before.baseAddress < before.regionSize) {
            out = RegionFromPageOf(before, address);
            return true;
        }
    }
    // A free gap up to the next region (or the end of user space).
    const uint64_t gapStart = at == regions.begin() ? 0 : (at - 1)->baseAddress + (at - 1)->regionSize;
    const uint64_t gapEnd = at == regions.end() ? kUserSpaceEnd : at->baseAddress;
    out = RegionInfo{};
    // The gap runs from the previous region's end (or 0) to the next base (or the end of user
    // space). Its reported base is the address rounded down to its page, unless that falls before
    // the gap.
    out.baseAddress = std::max(gapStart, address & ~(kPage - 1));
    out.regionSize = gapEnd - out.baseAddress;
    out.state = kMemFree;
    out.protect = kPageNoAccess;
    return true;
}

FakeProcess& FakeSystem::AddProcess(uint32_t pid, const std::string& exeName) {
    processes.push_back(std::make_unique<FakeProcess>());
    processes.back()->pid = pid;
    processes.back()->exeName = exeName;
    return *processes.back();
}

FakeProcess* FakeSystem::Find(uint32_t pid) {
    for (auto& process : processes)
        if (process->pid == pid) return process.get();
    return nullptr;
}

namespace {
FakeSystem& Instance() {
    static FakeSystem system;
    return system;
}
}  // namespace

FakeSystem& Fake() { return Instance(); }

void ResetFake(const std::filesystem::path& exeDirectory) {
    // Replaces the whole machine, processes included, so references from earlier AddProcess calls
    // no longer point at live objects.
    Instance() = FakeSystem{};
    Instance().executablePath = exeDirectory / "ostrake.exe";
}
