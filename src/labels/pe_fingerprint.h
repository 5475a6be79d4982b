#pragma once
// Which build of the game is installed: its executable found among the usual install
// places, its PE headers checked, and two identities taken from them.

#include <cstdint>
#include <string>

#include "core/pe_image.h"

// The executable's headers as read; valid only when they are those of a PE32+ x86-64 file.
struct PeInfo {
    bool valid = false;
    PeHeaders headers;
    uint64_t fileSize = 0;
    std::string path;
};

// Where the game is installed, in the order tried (Windows paths).
inline constexpr const char* kGameInstallPaths[] = {
    "C:\\Program Files (x86)\\Grinding Gear Games\\Path of Exile 2\\PathOfExile.exe",
    "C:\\Program Files (x86)\\Grinding Gear Games\\Path of Exile 2\\PathOfExile_x64.exe",
    "C:\\Program Files\\Grinding Gear Games\\Path of Exile 2\\PathOfExile.exe",
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Path of Exile 2\\PathOfExile.exe",
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Path of Exile 2\\PathOfExileSteam.exe",
    "D:\\Games\\Path of Exile 2\\PathOfExile.exe",
};

// The first install path that names an existing file (not a directory), as the host sees
// it for the game process `pid` (under Wine: inside its prefix). `path` is UTF-8.
bool LocateGameExecutable(uint32_t pid, std::string& path);

// Reads and checks the headers of the PE32+ x86-64 file at `path` (UTF-8). On failure
// `error` holds the reason and `info` is not valid. Never reads past the file's end.
bool ParsePeHeaders(const std::string& path, PeInfo& info, std::string& error);

// The TimeDateStamp as 8 upper-case hex digits.
std::string BuildId(const PeInfo& info);

// FNV-1a over the section count, image size and each section's name (cut at its first NUL),
// addresses, sizes and flags; the file offsets and the timestamp stay out.
uint64_t SectionLayoutHash(const PeInfo& info);

// The build installed for the game process `pid`: its executable, the headers read from it
// and the build id (BuildId) they give.
struct InstalledBuild {
    std::string exePath;  // UTF-8
    PeInfo info;
    std::string id;
};
enum class InstalledBuildFault { None, NotLocated, BadHeaders };
// LocateGameExecutable, then ParsePeHeaders (`error` then says why they are not valid).
InstalledBuildFault IdentifyInstalledBuild(uint32_t pid, InstalledBuild& out, std::string& error);
