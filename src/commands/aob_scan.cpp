/*
 * Runs the same signature scan as `aob`, but from a bare reader and process id. It finds the
 * module by name through FindModule and writes addresses as "0x" plus HexU64. Unparsable patterns
 * are logged and skipped, and each match or miss is printed and logged.
 */
#include "commands/aob_scan.h"

#include <string>

#include "app/report_log.h"
#include "core/byte_pattern.h"
#include "core/modules.h"

// The two-argument form scans the built-in signature list.
void AobScan(IMemoryReader& reader, uint32_t pid) { AobScan(reader, pid, kAobSignatures); }

void AobScan(IMemoryReader& reader, uint32_t pid, std::span<const NamedSignature> signatures) {
    AppendReport("=== AOB SCAN (PID " + std::to_string(pid) + ") ===");
    ModuleInfo mainMod;
    // Without the module nothing is scanned, and the failure is written only to the log.
    if (!FindModule(pid, "PathOfExile.exe", mainMod)) {
        AppendReport("[AOB] Khong tim thay module PathOfExile.exe");
        return;
    }
    AppendReport("  Module: base=0x" + HexU64(mainMod.base) + " size=0x" + HexU64(mainMod.size));
    for (const NamedSignature& signature : signatures) {
        const BytePattern pattern = ParsePattern(signature.pattern);
        if (!pattern.IsValid()) {
            AppendReport("  " + std::string(signature.name) + ": pattern sai cu phap");
            continue;
        }
        // A match address of zero stands for a miss.
        const uint64_t match = ScanModuleFirst(reader, mainMod, pattern, kModuleScanChunk);
        PrintAndLog(match != 0 ? "  [MATCH] " + std::string(signature.name) + " @ 0x" + HexU64(match)
                               : "  [MISS]  " + std::string(signature.name) +
                                     " (pattern khong khop ban build nay)");
    }
}
