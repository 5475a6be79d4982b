// Game install paths under Wine/Proton on Linux.

#include "platform/linux/wine_paths.h"

#include <cctype>
#include <cstdlib>

#include "platform/linux/linux_common.h"
#include "platform/platform.h"

namespace platform::linux_impl {

namespace {

// Lowercases byte by byte in the C locale's sense and works on a copy.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<std::filesystem::path> WineHostPaths(const std::string& prefix, const std::string& home,
                                                 const std::string& windowsPath) {
    std::vector<std::filesystem::path> paths;
    // Requires a drive letter, a colon and a backslash; "C:", "\\server\x" and relative paths give
    // no paths at all.
    if (windowsPath.size() < 3 || !std::isalpha(static_cast<unsigned char>(windowsPath[0])) || windowsPath[1] != ':' ||
        windowsPath[2] != '\\')
        return paths;
    std::string rest = windowsPath.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    // For example, "D:\Games\g.exe" with prefix /p gives /p/dosdevices/d:/Games/g.exe; a C: path
    // also gives /p/drive_c/Games/g.exe.
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
    if (!prefix.empty()) {
        const std::filesystem::path root(prefix);
        paths.push_back(root / "dosdevices" / (std::string(1, drive) + ":") / rest);
        if (drive == 'c') paths.push_back(root / "drive_c" / rest);
    }
    // The match ignores case and needs a slash before "steam".
    const size_t steam = Lower(rest).find("/steam/steamapps/");
    if (!home.empty() && steam != std::string::npos) {
        // Skipping "/steam/" (7 characters) turns "Program Files
        // (x86)/Steam/steamapps/common/G/g.exe" into "steamapps/common/G/g.exe".
        const std::string library = rest.substr(steam + 7);  // "steamapps/..."
        paths.push_back(std::filesystem::path(home) / ".steam/steam" / library);
        paths.push_back(std::filesystem::path(home) / ".local/share/Steam" / library);
    }
    return paths;
}

std::string EnvironmentValue(const std::string& block, const std::string& name) {
    const std::string key = name + "=";
    // Each entry runs up to its NUL or, for the last one, to the block's end. The first entry that
    // begins with "name=" wins, case-sensitively, so a HOME lookup does not match HOMEDIR.
    for (size_t start = 0; start < block.size();) {
        size_t end = block.find('\0', start);
        if (end == std::string::npos) end = block.size();
        if (block.compare(start, key.size(), key) == 0)
            return block.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return {};
}

}  // namespace platform::linux_impl

namespace platform {

// The game's own environment says where its prefix and home are: this tool may run under
// sudo with another home.
std::vector<std::filesystem::path> HostPathsFor(uint32_t pid, const std::string& windowsPath) {
    std::string environment;
    linux_impl::ReadWholeFile("/proc/" + std::to_string(pid) + "/environ", environment);
    // An empty environment block makes both lookups give "", which leaves the tool's own HOME and
    // the default prefix.
    std::string home = linux_impl::EnvironmentValue(environment, "HOME");
    if (home.empty()) {
        const char* own = std::getenv("HOME");
        home = own ? own : "";
    }
    std::string prefix = linux_impl::EnvironmentValue(environment, "WINEPREFIX");
    // Without WINEPREFIX, the prefix is Wine's default of ~/.wine under the game's home.
    if (prefix.empty() && !home.empty()) prefix = home + "/.wine";
    return linux_impl::WineHostPaths(prefix, home, windowsPath);
}

}  // namespace platform
