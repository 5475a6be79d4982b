/*
 * ReadProcessMemoryReader opens the process with the first access mask the system grants, then
 * reads and queries it through the platform layer. The free functions walk the address space
 * region by region from kSweepStart through any reader's QueryRegion. They keep readable regions,
 * or private read-write ones, and hand each kept (base, size) to a visitor.
 */
#include "core/memory_reader.h"

#include <iostream>

namespace {

// Read rights only, asked in this order: the tool never writes to the game, and a handle
// with write or VM-operation rights is what anti-cheat software looks for. The query right
// comes first because region queries need it (Wine refuses them without it, and every
// sweep would then find nothing).
constexpr uint32_t kAccessMasks[] = {
    kProcessQueryLimitedInformation | kProcessQueryInformation | kProcessVmRead,
    kProcessQueryLimitedInformation | kProcessVmRead,
};

// 256 MiB; larger private writable regions are passed over.
constexpr uint64_t kMaxPrivateWritableRegion = 0x10000000;

}  // namespace

// Qualified so this class's Detach closes the handle during destruction.
ReadProcessMemoryReader::~ReadProcessMemoryReader() { ReadProcessMemoryReader::Detach(); }

bool ReadProcessMemoryReader::Attach(uint32_t processId) {
    // Detaching first closes any earlier handle, and leaves pid 0 if this attach fails.
    Detach();
    // Masks are tried in order, and the first one granted wins; the wider query right is given up
    // only when the system refuses it.
    for (uint32_t mask : kAccessMasks) {
        process = platform::OpenProcess(mask, processId);
        if (process) break;
    }
    if (!process) {
        attachError = platform::LastError();
        std::cerr << "[Memory] OpenProcess(" << processId << ") that bai voi loi "
                  << attachError << " (co the do UAC/High Integrity Token)."
                  << std::endl;
        return false;
    }
    pid = processId;
    std::cout << "[Memory] Da gan thanh cong vao PID " << pid << " qua " << Name() << std::endl;
    return true;
}

void ReadProcessMemoryReader::Detach() {
    if (process) {
        platform::CloseProcess(process);
        process = nullptr;
    }
    pid = 0;
}

bool ReadProcessMemoryReader::Read(uint64_t address, void* buffer, size_t size) {
    if (!process || !buffer || size == 0) return false;
    size_t got = 0;
    // A partial read is reported as false, which keeps the interface's all-or-nothing rule.
    return platform::ReadMemory(process, address, buffer, size, got) && got == size;
}

bool ReadProcessMemoryReader::QueryRegion(uint64_t address, RegionInfo& out) {
    return process && platform::QueryRegion(process, address, out);
}

bool ReadProcessMemoryReader::ForEachReadableRegion(const RegionVisitor& visit) {
    return WalkReadableRegions(*this, visit);
}

bool ReadProcessMemoryReader::ForEachPrivateWritableRegion(const RegionVisitor& visit) {
    return WalkPrivateWritableRegions(*this, visit);
}

bool IsValidUserPointer(uint64_t p) { return p >= kSweepStart && p <= kLargestUserPointer; }

uint32_t FindProcessIdByName(const std::string& name) {
    return platform::FindProcessIdByName(name);
}

bool IsReadableRegion(const RegionInfo& region) {
    return region.state == kMemCommit && region.protect != 0 &&
           (region.protect & (kPageNoAccess | kPageGuard)) == 0;
}

void ForEachRegionFrom(IMemoryReader& reader, uint64_t start,
                       const std::function<bool(const RegionInfo&)>& visit) {
    uint64_t address = start;
    RegionInfo region;
    // The walk ends when a query fails, when the visitor returns false, or when base + size wraps
    // to or below base, which would otherwise loop forever.
    while (reader.QueryRegion(address, region)) {
        if (!visit(region)) return;
        const uint64_t next = region.baseAddress + region.regionSize;
        if (next <= region.baseAddress) return;
        address = next;
    }
}

void ForEachSweepRegion(IMemoryReader& reader, const std::function<bool(const RegionInfo&)>& onRegion) {
    ForEachRegionFrom(reader, kSweepStart, [&](const RegionInfo& region) {
        // Skipped regions return true so the walk goes on; only onRegion can stop it. Regions
        // above kMaxScanRegion are skipped too.
        return !IsReadableRegion(region) || region.regionSize > kMaxScanRegion || onRegion(region);
    });
}

bool WalkReadableRegions(IMemoryReader& reader, const RegionVisitor& visit) {
    if (!reader.IsAttached()) return false;
    ForEachSweepRegion(reader, [&](const RegionInfo& region) { return visit(region.baseAddress, region.regionSize); });
    // True once attached, whether or not any region was visited.
    return true;
}

bool WalkPrivateWritableRegions(IMemoryReader& reader, const RegionVisitor& visit) {
    if (!reader.IsAttached()) return false;
    ForEachRegionFrom(reader, kSweepStart, [&](const RegionInfo& region) {
        // Keeps committed private regions with the read-write bit, from one 4096-byte page up to
        // kMaxPrivateWritableRegion. Others are skipped without stopping the walk.
        const bool accepted = region.state == kMemCommit && region.type == kMemPrivate &&
                              (region.protect & kPageReadWrite) != 0 &&
                              region.regionSize >= 0x1000 &&
                              region.regionSize <= kMaxPrivateWritableRegion;
        return !accepted || visit(region.baseAddress, region.regionSize);
    });
    return true;
}
