#pragma once
// Which build of the game is installed: its executable found among the usual install
// places, its PE headers checked, and two identities taken from them.

#include <cstdint>
#include <string>
#include <vector>

struct SectionInfo {
    std::string name;  // up to 8 characters, cut at the first NUL
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t sizeOfRawData = 0;
    uint32_t pointerToRawData = 0;
    uint32_t characteristics = 0;
};

struct PeInfo {
    bool valid = false;
    uint16_t machine = 0;
    uint16_t numberOfSections = 0;
    uint32_t timeDateStamp = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint64_t fileSize = 0;
    std::string path;
    std::vector<SectionInfo> sections;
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

// FNV-1a over the section count, image size and each section's name, addresses, sizes
// and flags; the file offsets and the timestamp stay out.
uint64_t SectionLayoutHash(const PeInfo& info);
