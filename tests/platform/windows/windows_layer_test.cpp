// The Windows layer against the test's own process, and the argument quoting against
// the system's own command-line splitter.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <shellapi.h>
#include <thread>

#include "../region_query_cases.h"
#include "core/game_target.h"
#include "core/memory_reader.h"
#include "core/modules.h"
#include "core/process_reader.h"
#include "platform/platform.h"
#include "platform/windows/command_line.h"

namespace {

std::string Narrow(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

TEST(WindowsCommandLine, QuotedArgumentsSplitBackWhole) {
    const std::vector<std::string> args = {"scan-hp",  "two words", "say \"hi\"",     "C:\\dir\\",
                                           "a\\\\\"b", "",          "vi\xE1\xBB\x87t"};
    const std::string line = "ostrake.exe " + JoinWindowsArguments(args);
    const int length = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), length);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> back;
    for (int i = 1; i < count; ++i) back.push_back(Narrow(split[i]));
    LocalFree(split);
    EXPECT_EQ(back, args);
}

TEST(WindowsLayer, ReadsAndWalksItsOwnProcess) {
    ReadProcessMemoryReader reader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.Attach(GetCurrentProcessId()));
    testing::internal::GetCapturedStdout();
    static const uint64_t marker = 0x0123456789ABCDEF;
    uint64_t value = 0;
    ASSERT_TRUE(reader.ReadValue(reinterpret_cast<uint64_t>(&marker), value));
    EXPECT_EQ(value, marker);
    uint64_t regions = 0;
    EXPECT_TRUE(reader.ForEachReadableRegion([&](uint64_t, uint64_t) { return ++regions < 100000; }));
    EXPECT_GT(regions, 5u);

    ModuleInfo module;
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string exeName = Narrow(path).substr(Narrow(path).find_last_of("\\/") + 1);
    ASSERT_TRUE(AttachedGame(reader, GetCurrentProcessId()).modules.Find(exeName, module));
    EXPECT_EQ(module.base, reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr)));
    // The enumeration alone, as the lookup falls back to it.
    const GameModules enumerated(
        [](std::vector<ModuleInfo>&) { return false; },
        [](std::vector<ModuleInfo>& out) { return platform::EnumerateModules(GetCurrentProcessId(), out); });
    ASSERT_TRUE(enumerated.Find(exeName, module));
    EXPECT_EQ(module.base, reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr)));
}

TEST(WindowsLayer, RenameOverReplacesInOneStep) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ostrake_replace";
    std::filesystem::create_directories(dir);
    std::FILE* a = platform::OpenFile(dir / "new.txt", "w");
    ASSERT_NE(a, nullptr);
    std::fputs("new\n", a);
    std::fclose(a);
    std::FILE* b = platform::OpenFile(dir / "old.txt", "w");
    ASSERT_NE(b, nullptr);
    std::fputs("old\n", b);
    std::fclose(b);
    ASSERT_TRUE(platform::RenameOver(dir / "new.txt", dir / "old.txt"));
    std::FILE* c = platform::OpenFile(dir / "old.txt", "rb");
    ASSERT_NE(c, nullptr);
    char text[16] = {};
    std::fread(text, 1, sizeof text - 1, c);
    std::fclose(c);
    EXPECT_STREQ(text, "new\r\n") << "text mode writes CR LF";
    std::filesystem::remove_all(dir);
}

TEST(WindowsLayer, RegionQueriesAnswerFromThePageOfTheAddress) {
    using namespace region_cases;
    auto* allocation =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, kPages * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(allocation, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(allocation + kReadOnlyFirst * kPage, kReadOnlyPages * kPage, PAGE_READONLY, &old));
    platform::ProcessHandle process = platform::OpenProcess(
        kProcessQueryLimitedInformation | kProcessQueryInformation | kProcessVmRead, GetCurrentProcessId());
    ASSERT_NE(process, nullptr);
    ExpectWindowsAnswers(process, reinterpret_cast<uint64_t>(allocation));
    platform::CloseProcess(process);
    VirtualFree(allocation, 0, MEM_RELEASE);
}

// A copy of this program that runs until it is killed: the test runner repeating an empty
// selection of tests for ever.
PROCESS_INFORMATION StartBusyCopy() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" --gtest_filter=NoTest --gtest_repeat=-1";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION info{};
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    CloseHandle(null);
    return info;
}

// Region queries running while the other process is killed end, and fail once it is gone
// (under Wine a query caught in the middle of the kill would otherwise wait for ever); the
// process has ended from then on, and not before.
TEST(WindowsLayer, QueriesEndWhenTheProcessIsKilled) {
    // Killed after the walker has had a few answers, then more: the kill lands in the walk
    // at a different point each time. The waits are for answers, not for time: a busy
    // machine may take long for the first one.
    for (uint64_t answersBeforeKill : {1, 200, 2000}) {
        const PROCESS_INFORMATION child = StartBusyCopy();
        ASSERT_NE(child.hProcess, nullptr);
        platform::ProcessHandle process =
            platform::OpenProcess(kProcessQueryInformation | kProcessVmRead, child.dwProcessId);
        ASSERT_NE(process, nullptr);
        std::atomic<uint64_t> answered{0};
        std::thread walker([&] {
            RegionInfo region;
            uint64_t at = 0;
            while (platform::QueryRegion(process, at, region)) {
                ++answered;
                at = region.baseAddress + region.regionSize;
                if (at >= 0x7FFFFFFF0000ull) at = 0;  // round again until the process is gone
            }
        });
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (answered.load() < answersBeforeKill && GetTickCount64() < deadline) Sleep(1);
        EXPECT_FALSE(platform::ProcessEnded(process));
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        EXPECT_TRUE(platform::ProcessEnded(process));
        walker.join();
        EXPECT_GE(answered.load(), answersBeforeKill);
        RegionInfo region;
        EXPECT_FALSE(platform::QueryRegion(process, 0x10000, region));
        platform::CloseProcess(process);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

}  // namespace
