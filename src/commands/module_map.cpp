/*
 * Implements the same map command, but parses the PE headers directly from the file with stdio.
 * PrintSections goes from the DOS header, through the pointer at 0x3C, the PE signature and the
 * COFF file header, to the section table. A read or check that fails ends the listing quietly,
 * after whatever lines were already printed. SectionName resolves "/<offset>" names through the
 * COFF string table that follows the symbol table.
 */
#include "commands/module_map.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/hex.h"
#include "core/little_endian.h"
#include "core/modules.h"
#include "platform/platform.h"
#include "support/report_log.h"

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;        // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kDosHeaderBytes = 64;
constexpr uint32_t kFileHeaderBytes = 20;
constexpr uint32_t kSectionHeaderBytes = 40;
// ReadFileAt takes a 32-bit signed offset, so anything above this cannot be passed to it.
constexpr int64_t kLargestFileOffset = 0x7FFFFFFF;
// Size of one COFF symbol record; the string table begins after the last record.
constexpr uint64_t kSymbolBytes = 18;
// A string-table name longer than this is treated as unresolved.
constexpr size_t kLongestSectionName = 255;

// Offsets past 2 GiB cannot be read: such a header is as good as a short read.
bool ReadAt(std::FILE* file, void* buffer, uint32_t size, int64_t offset) {
    return offset <= kLargestFileOffset &&
           ReadFileAt(file, buffer, size, static_cast<int32_t>(offset));
}

// MinGW writes section names longer than 8 characters as "/<offset>" into the COFF
// string table (.debug_info shows as "/19"); the full name is what every PE tool shows.
// Any name that cannot be resolved stays as written.
std::string SectionName(std::FILE* file, const uint8_t* fileHeader, const char* shortName) {
    // A name that does not start with '/', or is "/" alone, is returned unchanged.
    if (shortName[0] != '/' || shortName[1] == '\0') return shortName;
    uint64_t offset = 0;
    for (const char* c = shortName + 1; *c; ++c) {
        // Any character other than a digit leaves the name as written; "/19" gives offset 19.
        if (*c < '0' || *c > '9') return shortName;
        offset = offset * 10 + static_cast<uint64_t>(*c - '0');
    }
    // In the COFF file header, offset 8 holds the symbol table pointer and offset 12 the number of
    // symbols.
    const uint64_t symbols = LoadLittleEndian<uint32_t>(fileHeader, 8);
    const uint64_t symbolCount = LoadLittleEndian<uint32_t>(fileHeader, 12);
    if (symbols == 0) return shortName;
    // With symbols at 0x1000, two records and "/19", this is 0x1000 + 2 * 18 + 19 = 0x1037.
    const uint64_t at = symbols + symbolCount * kSymbolBytes + offset;
    if (at > static_cast<uint64_t>(kLargestFileOffset) || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0)
        return shortName;
    std::string name;
    for (int c = std::fgetc(file); c != EOF && c != 0; c = std::fgetc(file)) {
        // A name with no terminator within 255 characters falls back to the short name.
        if (name.size() == kLongestSectionName) return shortName;
        name += static_cast<char>(c);
    }
    return name.empty() ? std::string(shortName) : name;
}

void PrintSections(std::FILE* file) {
    uint8_t dos[kDosHeaderBytes];
    if (!ReadAt(file, dos, sizeof dos, 0) || LoadLittleEndian<uint16_t>(dos, 0) != kDosMagic) return;
    // The DOS header's pointer to the NT headers; values past 2 GiB are refused by ReadAt.
    const int64_t ntHeaders = LoadLittleEndian<uint32_t>(dos, 0x3C);
    uint32_t signature = 0;
    if (!ReadAt(file, &signature, sizeof signature, ntHeaders) || signature != kPeSignature) return;
    uint8_t fileHeader[kFileHeaderBytes];
    if (!ReadAt(file, fileHeader, sizeof fileHeader, ntHeaders + 4)) return;
    // NumberOfSections sits at offset 2 and SizeOfOptionalHeader at offset 16 of the file header.
    const uint16_t sectionCount = LoadLittleEndian<uint16_t>(fileHeader, 2);
    const uint16_t optionalHeaderBytes = LoadLittleEndian<uint16_t>(fileHeader, 16);
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header.
    const int64_t table = ntHeaders + 4 + kFileHeaderBytes + optionalHeaderBytes;
    for (uint32_t index = 0; index < sectionCount; ++index) {
        uint8_t section[kSectionHeaderBytes];
        if (!ReadAt(file, section, sizeof section, table + int64_t{kSectionHeaderBytes} * index)) return;
        // The extra zeroed byte ends a name that fills all eight bytes with no terminator.
        char name[9] = {};
        std::memcpy(name, section, 8);
        // VirtualAddress is read from offset 12 and VirtualSize from offset 8 of each 40-byte
        // section header.
        PrintAndLog("  .section " + SectionName(file, fileHeader, name) + "  VA=0x" +
                    HexU64(LoadLittleEndian<uint32_t>(section, 12)) + "  VSize=0x" +
                    HexU64(LoadLittleEndian<uint32_t>(section, 8)));
    }
}

}  // namespace

void PrintPeSections(const std::filesystem::path& path) {
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return;
    // The heading is printed before any header check, so a file that is not PE still shows it.
    PrintAndLog(std::string("  --- PE Sections (") + kGameExecutable + ") ---");
    PrintSections(file);
    // PrintSections only returns here, so the file is closed after every early stop as well.
    std::fclose(file);
}

void MapModules(const GameTarget& game) {
    AppendReport("=== MAP (PID " + std::to_string(game.pid) + ") ===");
    if (!game.modules.Listed()) {
        AppendReport("[MAP] CreateToolhelp32Snapshot that bai");
        return;
    }
    std::string exePath;
    for (const ModuleEntry& module : game.modules.Snapshot()) {
        // Names are shown as UTF-8, so non-ASCII names stay readable.
        PrintAndLog("  " + module.name + "  base=0x" + HexU64(module.base) + "  size=0x" +
                    HexU64(module.size));
        if (EqualsIgnoreCase(module.name, kGameExecutable)) exePath = module.path;
    }
    if (exePath.empty()) return;
    PrintPeSections(PathFromUtf8(exePath));
}
