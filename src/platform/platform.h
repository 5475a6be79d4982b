#pragma once
// The operating-system layer. Each OS has one implementation folder beside this header
// (linux/, windows/); the build links exactly one of them, and the unit tests link an
// in-memory fake process in their place. Nothing outside these folders is OS-specific.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The end of the user part of the address space as 64-bit Windows lays it out (its highest
// user address is 0x7FFFFFFEFFFF): region queries answer below it on every OS.
inline constexpr uint64_t kUserSpaceEnd = 0x7FFFFFFF0000;

// Region states, types and protections carry the Windows values on every OS.
inline constexpr uint32_t kMemCommit = 0x1000;
inline constexpr uint32_t kMemReserve = 0x2000;
inline constexpr uint32_t kMemFree = 0x10000;
inline constexpr uint32_t kMemPrivate = 0x20000;
inline constexpr uint32_t kMemMapped = 0x40000;
inline constexpr uint32_t kMemImage = 0x1000000;

inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;
inline constexpr uint32_t kPageWriteCopy = 0x08;
inline constexpr uint32_t kPageExecute = 0x10;
inline constexpr uint32_t kPageExecuteRead = 0x20;
inline constexpr uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr uint32_t kPageGuard = 0x100;

// Process access rights, with the Windows values. The tool asks for read rights only.
inline constexpr uint32_t kProcessVmRead = 0x0010;
inline constexpr uint32_t kProcessQueryInformation = 0x0400;
inline constexpr uint32_t kProcessQueryLimitedInformation = 0x1000;

// What a region query tells about the region that holds an address (the fields of
// MEMORY_BASIC_INFORMATION the tool uses).
struct RegionInfo {
    uint64_t baseAddress = 0;
    uint64_t allocationBase = 0;
    uint64_t regionSize = 0;
    uint32_t state = 0;
    uint32_t protect = 0;
    uint32_t type = 0;
};

// What a region query answers for `address` inside `region`, by VirtualQueryEx's rules: the
// region from the page that holds the address to the region's end, with the region's
// allocation base, state, protection and type.
inline RegionInfo RegionFromPageOf(RegionInfo region, uint64_t address) {
    constexpr uint64_t kPage = 0x1000;
    const uint64_t page = address & ~(kPage - 1);
    if (page > region.baseAddress) {
        region.regionSize -= page - region.baseAddress;
        region.baseAddress = page;
    }
    return region;
}

// One loaded module of a process.
struct ModuleInfo {
    std::string name;  // file name, UTF-8
    uint64_t base = 0;
    uint64_t size = 0;
    std::string path;  // full path of the file behind it, UTF-8 (may be empty)

    // Whether `address` lies in the module's image.
    bool Contains(uint64_t address) const { return address >= base && address - base < size; }
};

namespace platform {

struct OsProcess;  // an open process; owned by whoever opened it
using ProcessHandle = OsProcess*;

// Error code of the last failed call of this layer (GetLastError, errno).
uint32_t LastError();

// --- Processes -----------------------------------------------------------------------
// Id of the first process (in the system's listing order) whose executable name equals
// `name` ignoring case; 0 when there is none or the list cannot be taken.
uint32_t FindProcessIdByName(const std::string& name);
ProcessHandle OpenProcess(uint32_t access, uint32_t pid);  // null on refusal
void CloseProcess(ProcessHandle process);
// One read; true only when it succeeded. `bytesRead` receives the count copied.
bool ReadMemory(ProcessHandle process, uint64_t address, void* buffer, size_t size, size_t& bytesRead);
// Whether the opened process has ended (exited or killed; on Linux also a zombie, or its id
// taken by another process since it was opened). False while it runs, and when the system
// cannot say.
bool ProcessEnded(ProcessHandle process);
// The region that holds `address`, or the free gap that does; false past the last one.
bool QueryRegion(ProcessHandle process, uint64_t address, RegionInfo& out);
// Whether reads from several threads at once copy more bytes per second than one thread.
// Not under Wine, where reading another process goes through the Wine server: there a
// second reading thread made every sweep much slower.
bool ConcurrentReadsGain();

// --- Modules -------------------------------------------------------------------------
// The module list as a snapshot gives it (in load order); false when none can be taken.
bool SnapshotModules(uint32_t pid, std::vector<ModuleInfo>& out);
// The module list by enumeration of the opened process (the snapshot's fallback).
bool EnumerateModules(uint32_t pid, std::vector<ModuleInfo>& out);

// --- Game files ----------------------------------------------------------------------
// Where a Windows path of the game's files may be found on this machine, in the order to
// try: on Windows the path itself; on Linux its places inside the Wine prefix of the game
// process `pid` and in the Linux Steam libraries.
std::vector<std::filesystem::path> HostPathsFor(uint32_t pid, const std::string& windowsPath);

// --- Elevation -------------------------------------------------------------------------
bool IsElevated();
// Starts an elevated copy of this executable with `args` (program name excluded) and
// waits for it to end; `exitCode` is what it exited with (0 when the system does not say).
// False when it could not be started; `error` then holds the code.
bool RunElevatedCopy(const std::vector<std::string>& args, uint32_t& error, int& exitCode);

// --- Program, console and files -----------------------------------------------------------
// The program's arguments as UTF-8, the program name first.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
std::filesystem::path ExecutablePath();
// The separator used when the tool joins its own directory and a file name.
char PathSeparator();
void SetConsoleUtf8();
// Whether standard error is a terminal a person watches (a TTY; on Windows a console), as
// opposed to a file or a pipe: only then does the tool show live progress there.
bool StandardErrorIsTerminal();
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
// Moves a file's position to `offset` bytes from its start, past 2 GiB too.
bool SeekFile(std::FILE* file, uint64_t offset);
// Creates `path` and opens it for writing in text mode. Fails (null) when anything of that
// name exists, a link included, so what is written always lands in a new file of that name.
std::FILE* CreateNewFile(const std::filesystem::path& path);
// Lets a stream opened in text mode write exactly the bytes it is given, with lines ended
// by TextLineEnd(): a writer of millions of lines then adds its line ends itself instead of
// the runtime translating every '\n' (Windows). Nothing changes where text is bytes.
void WriteLinesAsBytes(std::FILE* file);
// How the system's text files end their lines: "\r\n" on Windows, "\n" elsewhere.
const char* TextLineEnd();
// Flushes what was written to a file down to the disk and closes the file. False when any
// of it was lost (a full disk, an I/O error), with the error in LastError().
bool CloseWrittenFile(std::FILE* file);
// Renames `from` over `to`, replacing `to` in one step.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Where the bytes of `path` live when it is a symbolic link (links of links followed): the
// file it names; `path` itself otherwise, or when the link cannot be followed.
std::filesystem::path LinkTarget(const std::filesystem::path& path);

}  // namespace platform
