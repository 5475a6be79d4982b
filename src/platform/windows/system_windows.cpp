// Elevation, the program's own path, console and files on Windows.

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_common.h"

namespace platform {

namespace windows_impl {

namespace {
// Thread-local, so LastError() on each thread reports that thread's own last failure.
thread_local DWORD lastError = 0;
}

// Every failing call in this layer copies GetLastError here at once, before later calls can
// overwrite it.
void RememberLastError() { lastError = GetLastError(); }

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    // The first call measures the wide length and the second fills the buffer; invalid input that
    // yields length 0 gives an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    // Uses the same measure-then-fill approach as Utf8ToWide.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

}  // namespace windows_impl

using namespace windows_impl;

uint32_t LastError() { return lastError; }

// On Windows the game's path is used as it is, and the pid is not needed.
std::vector<std::filesystem::path> HostPathsFor(uint32_t, const std::string& windowsPath) {
    return {std::filesystem::path(Utf8ToWide(windowsPath))};
}

bool IsElevated() {
    HANDLE token = nullptr;
    // A token that cannot be opened counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

bool RunElevatedCopy(const std::vector<std::string>& args, uint32_t& error, int& exitCode) {
    const std::wstring exePath = ExecutablePath().wstring();
    const std::wstring params = Utf8ToWide(JoinWindowsArguments(args));
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // Asks ShellExecuteExW to hand back the new process's handle so it can be waited on.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    // The runas verb brings up the elevation prompt; a declined prompt makes ShellExecuteExW fail,
    // with its code in `error`.
    sei.lpVerb = L"runas";
    sei.lpFile = exePath.c_str();
    sei.lpParameters = params.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        error = GetLastError();
        return false;
    }
    exitCode = 0;
    // Without a process handle nothing is waited for, and exitCode stays 0.
    if (sei.hProcess) {
        // Waits without a time limit for the elevated copy to end.
        WaitForSingleObject(sei.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(sei.hProcess, &code)) exitCode = static_cast<int>(code);
        CloseHandle(sei.hProcess);
    }
    return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Falls back to the runtime's narrow argv when the wide command line cannot be split.
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    // Split by CommandLineToArgvW, so a line built by JoinWindowsArguments comes back as the same
    // arguments.
    for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
    return args;
}

std::filesystem::path ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        // A truncated result returns the buffer size itself. For example, with 260 slots and a
        // 300-character path the call returns 260, the buffer grows to 520, and the next call
        // returns 300.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);  // long paths are fetched whole
    }
}

char PathSeparator() { return '\\'; }

void SetConsoleUtf8() { SetConsoleOutputCP(CP_UTF8); }

// GetConsoleMode fails on a file or pipe handle, so only a real console counts.
bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    const std::wstring wideMode = Utf8ToWide(mode);
    // The wide path and mode keep non-ASCII file names intact.
    std::FILE* file = _wfopen(path.c_str(), wideMode.c_str());
    if (!file) RememberLastError();
    return file;
}

bool SeekFile(std::FILE* file, uint64_t offset) {
    // Offsets above INT64_MAX are refused because _fseeki64 takes a signed offset.
    return offset <= static_cast<uint64_t>(INT64_MAX) && _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
    // CREATE_NEW fails when the name already exists, and FILE_SHARE_READ lets others read the file
    // while it is written.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RememberLastError();
        return nullptr;
    }
    // On success the descriptor owns the handle; on failure the handle is still this function's,
    // so it is closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        // These CRT calls leave no system error code, so a fixed one is recorded.
        lastError = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w");
    if (!file) {
        lastError = ERROR_TOO_MANY_OPEN_FILES;
        // Closing the descriptor also closes the handle it owns.
        _close(fd);
    }
    return file;
}

void WriteLinesAsBytes(std::FILE* file) {
    // Flushes first so text already buffered is written under the old text-mode translation.
    std::fflush(file);
    _setmode(_fileno(file), _O_BINARY);
}

const char* TextLineEnd() { return "\r\n"; }

bool CloseWrittenFile(std::FILE* file) {
    bool ok = std::fflush(file) == 0;  // a failed WriteFile leaves its code
    if (!ok) RememberLastError();
    if (ok && std::ferror(file)) {
        // A block the stream could not write is dropped, and only a flag says so, not why:
        // one more write asks the system again (the file is incomplete and goes anyway).
        ok = false;
        std::clearerr(file);
        // If the retry fails, its own system code is recorded; if it succeeds, the generic
        // write-fault code is recorded.
        if (std::fputc('\n', file) != EOF && std::fflush(file) == 0)
            lastError = ERROR_WRITE_FAULT;
        else
            RememberLastError();
    }
    // Pushes the system's cached writes to the disk through the handle behind the stream's
    // descriptor.
    if (ok && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
        ok = false;
        RememberLastError();
    }
    // fclose always runs, so the file is closed even after an earlier failure; its error is kept
    // only when nothing failed before, which preserves the first cause.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        RememberLastError();
    }
    return ok;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    RememberLastError();
    return false;
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path that is not a reparse point, or cannot be queried, is returned unchanged.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    // Access 0 together with FILE_FLAG_BACKUP_SEMANTICS opens directories as well, and opening
    // follows the link chain to its end.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length =
        GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // A buffer that is too small returns the size needed, so the buffer is grown to that and the
    // call is asked once more.
    if (length >= final.size()) {
        final.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    // Any failure gives back the path as it was given.
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    // "\\?\C:\..." names a drive path; "\\?\UNC\server\..." a share.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return std::filesystem::path(L"\\\\" + final.substr(8));
    // For example, "\\?\C:\x" becomes "C:\x".
    if (final.rfind(L"\\\\?\\", 0) == 0) return std::filesystem::path(final.substr(4));
    return std::filesystem::path(final);
}

}  // namespace platform
