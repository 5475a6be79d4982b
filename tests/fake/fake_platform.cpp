// The operating-system layer answered from the fake machine of fake_process.h.

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fake/fake_process.h"
#include "platform/platform.h"

namespace platform {

// What a ProcessHandle points at: the pid and the access it was opened with. Handles resolve
// through Fake() by pid on each call, so a handle to a process no longer in the fake resolves to
// null.
struct OsProcess {
    uint32_t pid = 0;
    uint32_t access = 0;
};

namespace {
// One error code shared by every call. It is set only on failure and never cleared on success.
uint32_t lastError = 0;

FakeProcess* ProcessOf(ProcessHandle handle) { return handle ? Fake().Find(handle->pid) : nullptr; }

// As Windows compares executable names.
bool SameName(const std::string& a, const std::string& b) {
    // Passing both ranges makes names of different lengths unequal. Characters are compared after
    // tolower in the current C locale.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

uint32_t LastError() { return lastError; }

uint32_t FindProcessIdByName(const std::string& name) {
    // The first match in listing order wins when names repeat; 0 means no process has the name.
    for (const auto& process : Fake().processes)
        if (SameName(process->exeName, name)) return process->pid;
    return 0;
}

ProcessHandle OpenProcess(uint32_t access, uint32_t pid) {
    // Every request is logged, failed ones included, so tests can check the masks asked for.
    Fake().openRequests.push_back(access);
    if (!Fake().Find(pid)) {
        lastError = 87;  // invalid parameter, as Windows answers for a missing process
        return nullptr;
    }
    // Asking for any right beyond grantedAccess refuses the whole open.
    if ((access & ~Fake().grantedAccess) != 0) {
        lastError = Fake().refusalError;
        return nullptr;
    }
    // The caller owns the handle and frees it with CloseProcess.
    return new OsProcess{pid, access};
}

void CloseProcess(ProcessHandle process) { delete process; }

bool ConcurrentReadsGain() { return Fake().concurrentReads; }

bool ReadMemory(ProcessHandle handle, uint64_t address, void* buffer, size_t size, size_t& bytesRead) {
    FakeProcess* process = ProcessOf(handle);
    // bytesRead is all or nothing: 0 on any failure, the full size on success.
    bytesRead = 0;
    if (!process || !process->Read(address, buffer, size)) {
        lastError = 299;  // partial copy
        return false;
    }
    bytesRead = size;
    return true;
}

bool ProcessEnded(ProcessHandle handle) {
    const FakeProcess* process = ProcessOf(handle);
    // A process that vanished from the fake counts as ended, the same as one whose reads ran out.
    return !process || process->Exited();
}

bool QueryRegion(ProcessHandle handle, uint64_t address, RegionInfo& out) {
    FakeProcess* process = ProcessOf(handle);
    // Region queries need the full query right, as on Windows (and Wine insists on it).
    if (!process || !(handle->access & kProcessQueryInformation)) {
        lastError = 5;
        return false;
    }
    return process->Query(address, out);
}

bool SnapshotModules(uint32_t pid, std::vector<ModuleInfo>& out) {
    FakeProcess* process = Fake().Find(pid);
    if (!process || process->snapshotFails) return false;
    out = process->modules;
    return true;
}

bool EnumerateModules(uint32_t pid, std::vector<ModuleInfo>& out) {
    FakeProcess* process = Fake().Find(pid);
    if (!process || process->enumerationFails) return false;
    out = process->enumeratedModules;
    return true;
}

// The pid is ignored; the answer depends only on an exact match of the Windows path string.
std::vector<std::filesystem::path> HostPathsFor(uint32_t, const std::string& windowsPath) {
    const auto found = Fake().hostPaths.find(windowsPath);
    return found == Fake().hostPaths.end() ? std::vector<std::filesystem::path>{} : found->second;
}

bool IsElevated() { return Fake().elevated; }

bool RunElevatedCopy(const std::vector<std::string>& args, uint32_t& error, int& exitCode) {
    if (Fake().relaunchError != 0) {
        error = Fake().relaunchError;
        return false;
    }
    Fake().elevatedRuns.push_back(args);
    exitCode = Fake().elevatedExitCode;
    return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path ExecutablePath() { return Fake().executablePath; }

char PathSeparator() { return '/'; }

void SetConsoleUtf8() {}

bool StandardErrorIsTerminal() { return Fake().errorTerminal; }

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    std::FILE* file = std::fopen(path.string().c_str(), mode);
    if (!file) lastError = 2;
    return file;
}

// The tests' files are small: a plain seek reaches all of them.
bool SeekFile(std::FILE* file, uint64_t offset) {
    // The 0x7FFFFFFF cap keeps the cast to long from overflowing where long is 32 bits.
    return offset <= 0x7FFFFFFF && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so an existing link, even a dangling one, also refuses
    // creation.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        lastError = 2;  // as for any file the fake cannot open
        return nullptr;
    }
    // The fake's text files end their lines with "\n" (TextLineEnd) on every system, so what
    // is written is what lands, binary data (a picture) included.
    return OpenFile(path, "wb");
}

void WriteLinesAsBytes(std::FILE*) {}

const char* TextLineEnd() { return "\n"; }

bool CloseWrittenFile(std::FILE* file) {
    // The flush and error state are checked before closing, and fclose runs either way, so the
    // file is released on every path.
    const bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !ok) {
        lastError = 28;  // as a full disk answers
        return false;
    }
    return true;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) lastError = static_cast<uint32_t>(error.value());
    return !error;
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
    std::error_code error;
    // Anything that is not a symbolic link comes back unchanged. A link resolves through
    // weakly_canonical, falling back to the given path on error.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved;
}

}  // namespace platform
