/*
 * Logs the 32-bit value now held at each address of a candidate file; readable values also go to
 * the console, unreadable ones only to the log.
 */
#include "commands/readall.h"

#include <cstdint>

#include "core/hex.h"
#include "support/candidate_file.h"
#include "support/exe_paths.h"
#include "support/report_log.h"

void ReadAll(IMemoryReader& reader, const std::string& path) {
    AppendReport("=== READALL (" + path + ") ===");
    const bool opened = ForEachCandidateAddress(path, [&](uint64_t address) {
        uint32_t value = 0;
        if (reader.ReadValue(address, value))
            PrintAndLog("  " + HexText(address) + " = " + std::to_string(value));
        else
            AppendReport("  " + HexText(address) + " = <khong doc duoc>");
    });
    // A file that cannot be opened ends the run without the closing DONE line.
    if (!opened) {
        AppendReport("[ERROR] Khong doc duoc file: " + path);
        return;
    }
    AppendReport("[READALL DONE]");
}

ReadAllOptions ReadReadAllWords(const Arguments& args) {
    return {args.size() > 2 ? args[2] : ExeFilePathUtf8("hp_candidates.txt")};
}
