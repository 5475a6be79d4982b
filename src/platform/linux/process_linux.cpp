// Processes and their memory on Linux: /proc for lookups and regions, process_vm_readv for
// reads (with /proc/PID/mem as the fallback where that call is not allowed).

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/linux/linux_common.h"
#include "platform/linux/proc_maps.h"
#include "platform/platform.h"

namespace platform {

struct OsProcess {
    pid_t pid = 0;
    int memFd = -1;
    uint64_t startTime = 0;           // field 22 of /proc/PID/stat when opened: the same process later
    std::vector<RegionInfo> regions;  // cached view of /proc/PID/maps
    uint64_t lastQuery = 0;
};

namespace linux_impl {

namespace {
thread_local uint32_t lastError = 0;
}

void SetLastError(uint32_t code) { lastError = code; }
uint32_t GetLastError() { return lastError; }

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    out = content.str();
    return true;
}

}  // namespace linux_impl

using namespace linux_impl;

namespace {

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string AfterLastSeparator(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a process answers to: its command name, the last component of argv[0]
// (Wine writes Windows paths there) and the file name of its executable.
std::vector<std::string> ProcessNames(const std::string& dir) {
    std::vector<std::string> names;
    std::string text;
    if (ReadWholeFile(dir + "/comm", text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
        names.push_back(text);
    }
    if (ReadWholeFile(dir + "/cmdline", text) && !text.empty())
        names.push_back(AfterLastSeparator(text.substr(0, text.find('\0'))));
    char target[PATH_MAX];
    const ssize_t length = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string exe(target, static_cast<size_t>(length));
        const std::string deleted = " (deleted)";
        if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
        names.push_back(AfterLastSeparator(exe));
    }
    return names;
}

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

std::string ProcDir(pid_t pid) { return pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid); }

// Whole reads of the process, for the headers and lists the maps reader looks at.
linux_maps::MemoryPeek PeekInto(OsProcess& process) {
    return [&process](uint64_t address, void* buffer, size_t size) {
        size_t got = 0;
        return ReadMemory(&process, address, buffer, size, got) && got == size;
    };
}

// What /proc/PID/stat says of a process: its state letter, its flags and its start time.
struct ProcStat {
    char state = 0;
    uint64_t flags = 0;
    uint64_t startTime = 0;
};

// The fields after the command name (which may hold blanks and parentheses itself); false
// when the process is gone.
bool ReadProcStat(pid_t pid, ProcStat& out) {
    std::string text;
    if (!ReadWholeFile(ProcDir(pid) + "/stat", text)) return false;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    fields >> out.state;
    // The state is field 3, the flags field 9, the start time field 22.
    for (int n = 4; n <= 22 && fields >> field; ++n) {
        if (n == 9) out.flags = std::strtoull(field.c_str(), nullptr, 10);
        if (n == 22) out.startTime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<bool>(fields);
}

bool LoadRegions(OsProcess& process) {
    std::string text;
    if (!ReadWholeFile(ProcDir(process.pid) + "/maps", text)) {
        SetLastErrorFromErrno();
        return false;
    }
    process.regions = linux_maps::RegionsFromMappings(linux_maps::ParseMaps(text), PeekInto(process));
    return true;
}

}  // namespace

uint32_t LastError() { return GetLastError(); }

uint32_t FindProcessIdByName(const std::string& name) {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    std::vector<pid_t> pids;
    while (const dirent* entry = readdir(proc))
        if (IsNumber(entry->d_name)) pids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    closedir(proc);
    for (pid_t pid : pids) {
        if (pid == getpid()) continue;
        for (const std::string& candidate : ProcessNames(ProcDir(pid)))
            if (EqualsIgnoreCase(candidate, name)) return static_cast<uint32_t>(pid);
    }
    return 0;
}

ProcessHandle OpenProcess(uint32_t /*access*/, uint32_t pid) {
    if (pid == 0) {
        SetLastError(ESRCH);
        return nullptr;
    }
    // Opening the memory file checks the same ptrace permission that reads need.
    const int fd = open((ProcDir(static_cast<pid_t>(pid)) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    auto* process = new OsProcess;
    process->pid = static_cast<pid_t>(pid);
    process->memFd = fd;
    ProcStat stat;
    if (ReadProcStat(process->pid, stat)) process->startTime = stat.startTime;
    return process;
}

bool ProcessEnded(ProcessHandle process) {
    // The kernel's PF_EXITING: set as the process starts to exit, before its memory goes (a
    // process killed with much memory takes a while to become a zombie).
    constexpr uint64_t kExiting = 0x4;
    ProcStat stat;
    if (!ReadProcStat(process->pid, stat)) return true;
    // A zombie has no memory left to read; X is a process being reaped.
    return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x' || (stat.flags & kExiting) != 0 ||
           stat.startTime != process->startTime;
}

void CloseProcess(ProcessHandle process) {
    if (!process) return;
    if (process->memFd >= 0) close(process->memFd);
    delete process;
}

bool ReadMemory(ProcessHandle process, uint64_t address, void* buffer, size_t size, size_t& bytesRead) {
    bytesRead = 0;
    iovec local{buffer, size};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the game's address, never dereferenced here
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t got = process_vm_readv(process->pid, &local, 1, &remote, 1, 0);
    if (got >= 0) {
        bytesRead = static_cast<size_t>(got);
        return true;
    }
    if (errno != ENOSYS && errno != EPERM) {
        SetLastErrorFromErrno();
        return false;
    }
    if (address > static_cast<uint64_t>(LLONG_MAX)) return false;
    const ssize_t viaFile = pread(process->memFd, buffer, size, static_cast<off_t>(address));
    if (viaFile < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    bytesRead = static_cast<size_t>(viaFile);
    return true;
}

// process_vm_readv copies on the calling thread's own core.
bool ConcurrentReadsGain() { return true; }

bool QueryRegion(ProcessHandle process, uint64_t address, RegionInfo& out) {
    // A walk asks for ascending addresses: re-read the maps whenever one starts again.
    if (process->regions.empty() || address < process->lastQuery) {
        if (!LoadRegions(*process)) return false;
    }
    process->lastQuery = address;
    const auto& regions = process->regions;
    auto it = std::upper_bound(regions.begin(), regions.end(), address,
                               [](uint64_t a, const RegionInfo& r) { return a < r.baseAddress; });
    if (it == regions.begin()) return false;
    --it;
    if (address - it->baseAddress >= it->regionSize) return false;
    out = RegionFromPageOf(*it, address);
    return true;
}

bool SnapshotModules(uint32_t pid, std::vector<ModuleInfo>& out) {
    out.clear();
    std::string text;
    const std::string dir = ProcDir(static_cast<pid_t>(pid));
    if (!ReadWholeFile(dir + "/maps", text)) {
        SetLastErrorFromErrno();
        return false;
    }
    // The memory file serves the reads where process_vm_readv is not allowed.
    OsProcess process;
    process.pid = pid == 0 ? getpid() : static_cast<pid_t>(pid);
    process.memFd = open((dir + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    out = linux_maps::ModulesFromMappings(linux_maps::ParseMaps(text), PeekInto(process));
    if (process.memFd >= 0) close(process.memFd);
    return true;
}

bool EnumerateModules(uint32_t pid, std::vector<ModuleInfo>& out) { return SnapshotModules(pid, out); }

}  // namespace platform
