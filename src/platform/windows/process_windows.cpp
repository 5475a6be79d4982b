// Processes and their memory on Windows: the process-memory, tool-help and PSAPI calls.

#include <windows.h>

#include <cwchar>
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/platform.h"
#include "platform/windows/windows_common.h"

namespace platform {

using namespace windows_impl;

namespace {

// A ProcessHandle is the Windows HANDLE itself, cast; OpenProcess below does the reverse cast.
HANDLE Native(ProcessHandle process) { return reinterpret_cast<HANDLE>(process); }

}  // namespace

uint32_t FindProcessIdByName(const std::string& name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot gives 0, the same as no match.
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const std::wstring wanted = Utf8ToWide(name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    uint32_t pid = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Compares case-insensitively and takes the first match in snapshot order.
        if (_wcsicmp(entry.szExeFile, wanted.c_str()) == 0) {
            pid = entry.th32ProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return pid;
}

ProcessHandle OpenProcess(uint32_t access, uint32_t pid) {
    HANDLE handle = ::OpenProcess(access, FALSE, pid);
    // Keeps the code so LastError() can report why the open was refused.
    if (!handle) RememberLastError();
    return reinterpret_cast<ProcessHandle>(handle);
}

void CloseProcess(ProcessHandle process) {
    if (process) CloseHandle(Native(process));
}

bool ReadMemory(ProcessHandle process, uint64_t address, void* buffer, size_t size, size_t& bytesRead) {
    SIZE_T got = 0;
    const BOOL ok = ReadProcessMemory(Native(process), reinterpret_cast<LPCVOID>(address), buffer, size, &got);
    // The count is set even when the read fails, since a partial copy reports how many bytes
    // arrived.
    bytesRead = got;
    if (!ok) RememberLastError();
    return ok != FALSE;
}

bool ProcessEnded(ProcessHandle process) {
    DWORD code = 0;
    // The handle holds a query right (the reader asks for one); a process still running
    // answers STILL_ACTIVE.
    return GetExitCodeProcess(Native(process), &code) && code != STILL_ACTIVE;
}

bool ConcurrentReadsGain() {
    // Wine's ntdll says what it is by this export.
    static const bool underWine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return !underWine;
}

bool SnapshotModules(uint32_t pid, std::vector<ModuleInfo>& out) {
    out.clear();
    // TH32CS_SNAPMODULE32 adds the 32-bit modules of a WOW64 process.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snapshot == INVALID_HANDLE_VALUE) {
        RememberLastError();
        return false;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // A snapshot with no entries still returns true with an empty list.
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        ModuleInfo module;
        module.name = WideToUtf8(entry.szModule);
        module.path = WideToUtf8(entry.szExePath);
        module.base = reinterpret_cast<uint64_t>(entry.modBaseAddr);
        module.size = entry.modBaseSize;
        out.push_back(std::move(module));
    }
    CloseHandle(snapshot);
    return true;
}

bool EnumerateModules(uint32_t pid, std::vector<ModuleInfo>& out) {
    out.clear();
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        RememberLastError();
        return false;
    }
    HMODULE handles[1024];
    DWORD needed = 0;
    if (!EnumProcessModulesEx(process, handles, sizeof handles, &needed, LIST_MODULES_ALL)) {
        RememberLastError();
        CloseHandle(process);
        return false;
    }
    // Past 1024 modules `needed` exceeds the buffer, so the count is clamped and the rest are not
    // listed.
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 1024);
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH] = {};
        MODULEINFO info{};
        // A module whose name or information cannot be read is left out rather than failing the
        // list.
        if (!GetModuleBaseNameW(process, handles[i], name, MAX_PATH)) continue;
        if (!GetModuleInformation(process, handles[i], &info, sizeof info)) continue;
        wchar_t path[MAX_PATH] = {};
        // A failed path lookup leaves the path empty.
        GetModuleFileNameExW(process, handles[i], path, MAX_PATH);
        ModuleInfo module;
        module.name = WideToUtf8(name);
        module.path = WideToUtf8(path);
        module.base = reinterpret_cast<uint64_t>(info.lpBaseOfDll);
        module.size = info.SizeOfImage;
        out.push_back(std::move(module));
    }
    CloseHandle(process);
    return true;
}

}  // namespace platform
