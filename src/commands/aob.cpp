/*
 * For each built-in signature, logs the first address where it matches in the game executable's
 * module, which it finds through the attached game's module list. A pattern that does not parse is
 * logged and skipped. Each match or miss goes both to the console and to the log, while the header
 * lines go only to the log.
 */
#include "commands/aob.h"

#include <string>

#include "core/byte_pattern.h"
#include "core/hex.h"
#include "core/modules.h"
#include "support/report_log.h"

void AobScan(const GameTarget& game, std::span<const NamedSignature> signatures) {
    AppendReport("=== AOB SCAN (PID " + std::to_string(game.pid) + ") ===");
    ModuleInfo mainMod;
    if (!game.modules.Find(kGameExecutable, mainMod)) {
        AppendReport(std::string("[AOB] Khong tim thay module ") + kGameExecutable);
        return;
    }
    AppendReport("  Module: base=" + HexText(mainMod.base) + " size=" + HexText(mainMod.size));
    for (const NamedSignature& signature : signatures) {
        const BytePattern pattern = ParsePattern(signature.pattern);
        if (!pattern.IsValid()) {
            AppendReport("  " + std::string(signature.name) + ": pattern sai cu phap");
            continue;
        }
        // A result of 0 is taken to mean no match.
        const uint64_t match = ScanModuleFirst(game.reader, mainMod, pattern, kModuleScanChunk);
        PrintAndLog(match != 0 ? "  [MATCH] " + std::string(signature.name) + " @ " + HexText(match)
                               : "  [MISS]  " + std::string(signature.name) + " (pattern khong khop ban build nay)");
    }
}
