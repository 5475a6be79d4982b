/*
 * Puts back a version of a file kept in the tool's history. Undo reads the entries, lets Chosen
 * pick one, hands it to History::Restore (which keeps the version now on disk under a new number),
 * then logs the command and prints what came back. ReadUndoWords fills UndoOptions from at most
 * two words: a file, then a decimal version number.
 */
#include "commands/undo.h"

#include <algorithm>

#include "commands/history.h"
#include "core/files.h"
#include "platform/platform.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/history.h"
#include "support/report_log.h"

namespace {

int Failed(const std::string& why) {
    PrintErrorLine("[Ostrake] undo: " + why);
    return 1;
}

// The entry to put back: the one numbered, else the newest of the file, else the newest.
const HistoryEntry* Chosen(const HistoryEntries& entries, const UndoOptions& options, const std::string& key) {
    // Walks from the end of the entries, so the first match is the newest; with no file and no
    // number, the last entry wins.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (options.file && e->file != key) continue;
        if (options.number && e->number != *options.number) continue;
        return &*e;
    }
    return nullptr;
}

}  // namespace

int Undo(const UndoOptions& options) {
    History history = ToolHistory();
    const HistoryEntries entries = history.Entries();
    // The user's path goes through the same key as the history, so differently written paths for
    // one file match; with no file the key is unused.
    const std::string key = options.file ? HistoryFileKey(UserFilePath(*options.file)) : "";
    const HistoryEntry* chosen = Chosen(entries, options, key);
    if (!chosen) {
        // A number is only set when a file was also given, so dereferencing options.file here
        // holds.
        if (options.number) return Failed("khong co ban #" + std::to_string(*options.number) + " cua " + *options.file);
        if (options.file) return Failed("chua co ban cu nao cua " + *options.file + " trong history");
        return Failed("history trong: chua co file nao bi thay");
    }
    const HistoryEntry restored = *chosen;
    const std::string name = HistoryDisplayName(restored.file);
    std::string error;
    uint64_t keptNumber = 0;
    // keptNumber receives the number the replaced version is now kept under, printed so this undo
    // can itself be undone.
    if (!history.Restore(restored.number, platform::LinkTarget(PathFromUtf8(restored.file)), restored.file, keptNumber,
                         error))
        return Failed(name + ": " + error);
    // An entry marked absent means no file existed then, so restoring it removed the file and
    // there is no size or time to show.
    std::string what = "(truoc do chua co file: da bo file)";
    if (!restored.absent)
        what = std::string("(")
                   .append(std::to_string(restored.size))
                   .append(" byte, ")
                   .append(HistoryTimeText(restored.time))
                   .append(")");
    const std::string line = "[OK] " + name + ": da dat lai ban #" + std::to_string(restored.number) + " " + what +
                             "; ban vua thay giu la #" + std::to_string(keptNumber) + " (ostrake undo " + name +
                             " de quay lai)";
    AppendReport("[UNDO] " + HistoryCommandLine());
    LogAndPrint(line);
    return 0;
}

bool ReadUndoWords(const Arguments& args, UndoOptions& options, std::string& error) {
    CommandWords words;
    if (!ReadCommandWords(args, 2, {}, 2, words, error)) return false;
    if (!words.positionals.empty()) options.file = words.positionals[0];
    if (words.positionals.size() < 2) return true;
    uint64_t number = 0;
    // The second word must be a decimal number up to UINT64_MAX.
    if (!ReadDecimalWord(words.positionals[1], UINT64_MAX, number, error)) return false;
    options.number = number;
    return true;
}
