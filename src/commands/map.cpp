/*
 * Lists the game's modules with their base and size, then the section table of the game's
 * executable file. MapModules keeps the path of the module whose name matches kGameExecutable,
 * with case ignored, and hands it to PrintPeSections, which reads the headers from disk through
 * ReadPeHeaders.
 */
#include "commands/map.h"

#include <string>

#include "core/files.h"
#include "core/hex.h"
#include "core/modules.h"
#include "core/pe_image.h"
#include "platform/platform.h"
#include "support/report_log.h"

void PrintPeSections(const std::filesystem::path& path) {
    const PeBytes file = FileBytes(path);
    // A file that cannot be read prints nothing, not even the heading.
    if (!file.read) return;
    PrintAndLog(std::string("  --- PE Sections (") + kGameExecutable + ") ---");
    const PeHeaders headers = ReadPeHeaders(file);
    if (headers.fault != PeFault::None) return;
    // Whatever the headers say beyond that, the sections that could be read are listed.
    for (const PeSection& section : headers.sections)
        PrintAndLog("  .section " + section.name + "  VA=" + HexText(section.virtualAddress) +
                    "  VSize=" + HexText(section.virtualSize));
}

void MapModules(const GameTarget& game) {
    AppendReport("=== MAP (PID " + std::to_string(game.pid) + ") ===");
    // Without a module snapshot, only one report line is written.
    if (!game.modules.Listed()) {
        AppendReport("[MAP] CreateToolhelp32Snapshot that bai");
        return;
    }
    std::string exePath;
    for (const ModuleInfo& module : game.modules.Snapshot()) {
        // Names are shown as UTF-8, so non-ASCII names stay readable.
        PrintAndLog("  " + module.name + "  base=" + HexText(module.base) + "  size=" + HexText(module.size));
        // If several modules match, the last one listed supplies the path.
        if (EqualsIgnoreCase(module.name, kGameExecutable)) exePath = module.path;
    }
    // When no module matches, no section listing follows the module lines.
    if (exePath.empty()) return;
    PrintPeSections(PathFromUtf8(exePath));
}
