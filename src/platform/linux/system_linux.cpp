// Elevation, the program's own path and files on Linux.

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/linux_common.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {

using namespace linux_impl;

namespace {

// CAP_SYS_PTRACE is bit 19 of a capability mask.
constexpr int kCapSysPtrace = 19;

bool HasPtraceCapability() {
    std::string status;
    if (!ReadWholeFile("/proc/self/status", status)) return false;
    const size_t at = status.find("CapEff:");
    if (at == std::string::npos) return false;
    // The CapEff value is a hexadecimal mask after the 7 characters of "CapEff:". strtoull skips
    // the tab before it.
    const unsigned long long caps = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (caps >> kCapSysPtrace) & 1;
}

// Without Yama (or with scope 0) any process of the same user may be read.
bool PtraceUnrestricted() {
    std::string scope;
    // Without the Yama file there is no scope restriction. Otherwise only a value starting with
    // '0' counts as unrestricted.
    if (!ReadWholeFile("/proc/sys/kernel/yama/ptrace_scope", scope)) return true;
    return !scope.empty() && scope[0] == '0';
}

}  // namespace

// Any one of the three is enough. An unrestricted scope counts even for an ordinary user.
bool IsElevated() { return geteuid() == 0 || HasPtraceCapability() || PtraceUnrestricted(); }

bool RunElevatedCopy(const std::vector<std::string>& args, uint32_t& error, int& exitCode) {
    // Runs this same executable again under sudo, with the arguments passed through unchanged.
    std::vector<std::string> command = {"sudo", ExecutablePath().string()};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    // The pointers point into the strings of `command`, which lives until the function returns.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH for sudo and returns its error number instead of setting errno.
    const int rc = posix_spawnp(&child, "sudo", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = static_cast<uint32_t>(rc);
        return false;
    }
    int status = 0;
    // A child killed by a signal reports exit code 1.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path ExecutablePath() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the returned length bounds the string. A failure gives an
    // empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(path, static_cast<size_t>(length)));
}

char PathSeparator() { return '/'; }

void SetConsoleUtf8() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file) SetLastErrorFromErrno();
    return file;
}

bool SeekFile(std::FILE* file, uint64_t offset) {
    // Offsets above INT64_MAX would not fit in off_t, so they are refused before the cast.
    return offset <= static_cast<uint64_t>(INT64_MAX) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
    // O_EXCL makes the call fail when the path already exists, so an existing file is never
    // overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "w");
    // When fdopen fails the descriptor is closed here, since no stream owns it.
    if (!file) {
        SetLastErrorFromErrno();
        close(fd);
    }
    return file;
}

void WriteLinesAsBytes(std::FILE*) {}

const char* TextLineEnd() { return "\n"; }

bool CloseWrittenFile(std::FILE* file) {
    // The steps run as flush, the error flag, fsync, then fclose. The first failure sets the
    // error, and fclose runs in every case.
    bool ok = std::fflush(file) == 0;
    if (!ok) SetLastErrorFromErrno();
    if (ok && std::ferror(file)) {
        // A block the stream could not write is dropped, and only a flag says so, not why:
        // one more write asks the system again (the file is incomplete and goes anyway).
        ok = false;
        std::clearerr(file);
        const bool again = std::fputc('\n', file) != EOF && std::fflush(file) == 0;
        SetLastError(again ? EIO : static_cast<uint32_t>(errno));
    }
    if (ok && fsync(fileno(file)) != 0) {
        ok = false;
        SetLastErrorFromErrno();
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        SetLastErrorFromErrno();
    }
    return ok;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces an existing target in one step.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    SetLastErrorFromErrno();
    return false;
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
    std::error_code error;
    // A path that is not a symlink, or one that fails to resolve, comes back unchanged.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved;
}

}  // namespace platform
