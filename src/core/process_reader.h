#pragma once
// The reader over the operating system's process-memory calls, and finding the process.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"

class ReadProcessMemoryReader final : public IMemoryReader {
public:
    ReadProcessMemoryReader() = default;
    ReadProcessMemoryReader(const ReadProcessMemoryReader&) = delete;
    ReadProcessMemoryReader& operator=(const ReadProcessMemoryReader&) = delete;
    ~ReadProcessMemoryReader() override;

    const char* Name() const override { return "ReadProcessMemory (User-mode)"; }
    bool Attach(uint32_t processId) override;
    void Detach() override;
    bool Read(uint64_t address, void* buffer, size_t size) override;
    bool ForEachReadableRegion(const RegionVisitor& visit) override;
    bool ForEachPrivateWritableRegion(const RegionVisitor& visit) override;
    bool QueryRegion(uint64_t address, RegionInfo& out) override;
    bool ProcessEnded() override;

    platform::ProcessHandle ProcessHandle() const { return process; }
    // The operating system's code for the last refused Attach.
    uint32_t AttachError() const { return attachError; }

private:
    platform::ProcessHandle process = nullptr;
    uint32_t attachError = 0;
};

// Id of the first running process whose executable name equals `name` ignoring case, or 0.
uint32_t FindProcessIdByName(const std::string& name);
