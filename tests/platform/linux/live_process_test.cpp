// The Linux layer against a real process: a copy of sleep(1) named like the game.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/game_target.h"
#include "core/memory_reader.h"
#include "core/modules.h"
#include "core/process_reader.h"
#include "platform/platform.h"

extern char** environ;

namespace {

class LiveProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this run's own: runs in PID namespaces of their own share one pid.
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrake_live_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        exe = dir / "PathOfExile.exe";
        std::filesystem::copy_file("/bin/sleep", exe);
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
        ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        // posix_spawn returns while the kernel is still inside exec: the process already
        // bears the new name, but its executable is not mapped yet. Wait for what the tests
        // look at, the executable among its modules (bounded: a busy machine is slow).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ExecutableMapped() && std::chrono::steady_clock::now() < deadline) usleep(1000);
    }
    bool ExecutableMapped() const {
        std::vector<ModuleInfo> modules;
        if (!platform::SnapshotModules(static_cast<uint32_t>(child), modules)) return false;
        for (const ModuleInfo& module : modules)
            if (module.name == "PathOfExile.exe") return true;
        return false;
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, exe;
    pid_t child = 0;
};

TEST_F(LiveProcessTest, FindsReadsAndWalksTheProcess) {
    EXPECT_EQ(platform::FindProcessIdByName("pathofexile.EXE"), static_cast<uint32_t>(child));
    ReadProcessMemoryReader reader;
    ASSERT_TRUE(reader.Attach(static_cast<uint32_t>(child)));

    ModuleInfo module;
    ASSERT_TRUE(AttachedGame(reader, static_cast<uint32_t>(child)).modules.Find("PathOfExile.exe", module));
    char elf[4] = {};
    ASSERT_TRUE(reader.Read(module.base, elf, 4));
    EXPECT_EQ(std::string(elf + 1, 3), "ELF");

    uint64_t regions = 0, bytes = 0;
    EXPECT_TRUE(reader.ForEachReadableRegion([&](uint64_t base, uint64_t size) {
        ++regions;
        bytes += size;
        EXPECT_GE(base, 0x10000u);
        return true;
    }));
    EXPECT_GT(regions, 3u);
    RegionInfo region;
    ASSERT_TRUE(reader.QueryRegion(module.base, region));
    EXPECT_EQ(region.baseAddress, module.base);
    EXPECT_EQ(region.type, kMemImage);
    EXPECT_FALSE(reader.QueryRegion(0x7FFFFFFF0000, region));
    uint64_t word = 0;
    EXPECT_FALSE(reader.ReadValue(0x10000, word)) << "nothing is mapped that low";
}

// A process runs until it is killed; from the kill on it has ended, as a zombie and once
// reaped, and its memory no longer reads.
TEST_F(LiveProcessTest, AKilledProcessHasEnded) {
    ReadProcessMemoryReader reader;
    ASSERT_TRUE(reader.Attach(static_cast<uint32_t>(child)));
    ModuleInfo module;
    ASSERT_TRUE(AttachedGame(reader, static_cast<uint32_t>(child)).modules.Find("PathOfExile.exe", module));
    EXPECT_FALSE(reader.ProcessEnded());
    kill(child, SIGKILL);
    // The signal is delivered in its own time: wait for the end (bounded), not for a time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reader.ProcessEnded() && std::chrono::steady_clock::now() < deadline) usleep(1000);
    EXPECT_TRUE(reader.ProcessEnded()) << "a zombie, or a process on its way to be one";
    char elf[4] = {};
    EXPECT_FALSE(reader.Read(module.base, elf, 4));
    waitpid(child, nullptr, 0);
    child = 0;
    EXPECT_TRUE(reader.ProcessEnded()) << "reaped";
}

TEST_F(LiveProcessTest, AMissingProcessCannotBeOpened) {
    ReadProcessMemoryReader reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.Attach(0x7FFFFFF0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Memory] OpenProcess(2147483632) that bai voi loi 2 (co the do UAC/High Integrity Token).\n");
}

}  // namespace
