#pragma once
// A fake game for the pointer-chain tests: PathOfExile.exe with its module, regions to plant
// pointers in, and the report log without the pass lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/report_log.h"
#include "commands/pointer_pass.h"
#include "fake/test_support.h"

// "0x" and upper-case hexadecimal, as the report lines write addresses.
inline std::string Ox(uint64_t value) { return "0x" + HexU64(value); }

class PointerGameTest : public FakeMachineTest {
protected:
    static constexpr uint32_t kPid = 4242;
    FakeProcess* gameProcess = nullptr;

    void SetUp() override {
        FakeMachineTest::SetUp();
        gameProcess = &Fake().AddProcess(kPid, "PathOfExile.exe");
        reader = std::make_unique<FakeReader>(*gameProcess);
    }

    FakeProcess& game() { return *gameProcess; }

    // The module as a list entry plus one readable image region at its start.
    void AddGameModule(uint64_t base, uint64_t size, uint64_t mappedSize) {
        game().AddModule("PathOfExile.exe", base, size);
        game().AddRegion(base, mappedSize, kPageReadOnly, kMemImage);
    }

    void Pointer(uint64_t cell, uint64_t value) { game().Write<uint64_t>(cell, value); }

    // The command's own report-log lines: the passes' lines left out.
    std::vector<std::string> CommandLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : ReportLines())
            if (line.rfind("  [pass ", 0) != 0 && line.rfind("    [progress] ", 0) != 0) lines.push_back(line);
        return lines;
    }

    // The labels of the passes that ran, in order.
    std::vector<std::string> PassLabels() const {
        std::vector<std::string> labels;
        for (const std::string& line : ReportLines())
            if (line.rfind("  [pass ", 0) == 0 && line.ends_with("] bat dau quet..."))
                labels.push_back(line.substr(8, line.size() - 8 - 17));
        return labels;
    }

    // Forgets the report log so far.
    void ClearReport() const { std::filesystem::remove(exeDir / "ostrake_report.txt"); }

    std::unique_ptr<FakeReader> reader;
};
