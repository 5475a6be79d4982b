/*
 * Builds paths from the running executable's directory, which is found by cutting the platform's
 * executable path at its last separator.
 */
#include "support/exe_paths.h"

#include "core/files.h"
#include "platform/platform.h"

namespace {

std::string DirectoryOf(const std::string& path) {
    // Both separators are looked for, so "C:\tools\x.exe" gives "C:\tools" and a bare "x.exe"
    // gives ".".
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::filesystem::path ExeDirectoryW() { return PathFromUtf8(ExeDirectoryUtf8()); }

std::string ExeDirectoryUtf8() { return DirectoryOf(PathToUtf8(platform::ExecutablePath())); }

std::filesystem::path ExeFilePath(const std::string& fileName) { return ExeDirectoryW() / PathFromUtf8(fileName); }

std::string ExeFilePathUtf8(const std::string& fileName) {
    return ExeDirectoryUtf8() + platform::PathSeparator() + fileName;
}

std::filesystem::path UserFilePath(const std::string& word) {
    // A word with no slash or backslash goes beside the executable, while "logs/a.txt" is used as
    // given.
    if (word.find_first_of("\\/") == std::string::npos) return ExeFilePath(word);
    return PathFromUtf8(word);
}
