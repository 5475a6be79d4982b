#include "core/process_reader.h"

#include <iostream>

#include "core/regions.h"

namespace {

// Read rights only, asked in this order: the tool never writes to the game, and a handle
// with write or VM-operation rights is what anti-cheat software looks for. The query right
// comes first because region queries need it (Wine refuses them without it, and every
// sweep would then find nothing).
constexpr uint32_t kAccessMasks[] = {
    kProcessQueryLimitedInformation | kProcessQueryInformation | kProcessVmRead,
    kProcessQueryLimitedInformation | kProcessVmRead,
};

}  // namespace

ReadProcessMemoryReader::~ReadProcessMemoryReader() { ReadProcessMemoryReader::Detach(); }

bool ReadProcessMemoryReader::Attach(uint32_t processId) {
    Detach();
    for (uint32_t mask : kAccessMasks) {
        process = platform::OpenProcess(mask, processId);
        if (process) break;
    }
    if (!process) {
        attachError = platform::LastError();
        std::cerr << "[Memory] OpenProcess(" << processId << ") that bai voi loi " << attachError
                  << " (co the do UAC/High Integrity Token)." << std::endl;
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
    return platform::ReadMemory(process, address, buffer, size, got) && got == size;
}

bool ReadProcessMemoryReader::QueryRegion(uint64_t address, RegionInfo& out) {
    return process && platform::QueryRegion(process, address, out);
}

bool ReadProcessMemoryReader::ProcessEnded() { return process && platform::ProcessEnded(process); }

bool ReadProcessMemoryReader::ForEachReadableRegion(const RegionVisitor& visit) {
    return WalkReadableRegions(*this, visit);
}

bool ReadProcessMemoryReader::ForEachPrivateWritableRegion(const RegionVisitor& visit) {
    return WalkPrivateWritableRegions(*this, visit);
}

uint32_t FindProcessIdByName(const std::string& name) { return platform::FindProcessIdByName(name); }
