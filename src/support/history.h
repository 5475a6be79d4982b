#pragma once
// Every version of a file the tool replaces (the candidate lists, the chain list, the
// offsets and label files, every file a command writes beside the executable) is kept in
// the `history` folder beside the executable, so that no run, a mistyped one included,
// loses what an earlier one wrote. A version is moved there as part of the replace (a hard
// link, where the file system has them, then the new file renamed over the old name), never
// copied: keeping a list of hundreds of megabytes costs no time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/history_index.h"

struct HistoryBounds {
    uint64_t maxBytes = uint64_t{2} << 30;  // 2 GiB in all
    size_t maxVersions = 100;
    size_t keptPerFile = 5;  // the newest of each file, kept whatever the two bounds above say
};

// The command line recorded with the versions this run replaces (set once, at the start).
void SetHistoryCommandLine(const std::string& commandLine);
const std::string& HistoryCommandLine();

// How a file is named in the history: its full path, UTF-8.
std::string HistoryFileKey(const std::filesystem::path& file);

class History {
public:
    explicit History(std::filesystem::path folder, HistoryBounds limits = {});

    // Renames `replacement` over `target`, the version of `target` there before (or the fact
    // that there was none) kept as the newest version of `key`. False, with the system's
    // code in platform::LastError(), when either step failed: `target` is then as it was.
    bool Replace(const std::filesystem::path& replacement, const std::filesystem::path& target, const std::string& key);
    // Puts version `number` of `key` back at `target`; the version there now is kept in its
    // turn (as `keptNumber`), so an undo can be undone. False with `error` (a sentence) when
    // it could not.
    bool Restore(uint64_t number, const std::filesystem::path& target, const std::string& key, uint64_t& keptNumber,
                 std::string& error);

    // The versions kept, oldest first (an entry whose file has gone is left out).
    HistoryEntries Entries() const;
    std::filesystem::path StoredPath(const HistoryEntry& entry) const { return folder / entry.stored; }

private:
    // Keeps the file at `target` (or its absence) as a new entry; false when it could not.
    HistoryIndex Load() const;
    bool Keep(const std::filesystem::path& target, const std::string& key, HistoryIndex& index, HistoryEntry& kept,
              bool& moved);
    void Forget(const HistoryEntry& entry, bool moved, const std::filesystem::path& target) const;
    void Prune(HistoryEntries& entries) const;
    void Save(const HistoryIndex& index) const;

    std::filesystem::path folder;
    HistoryBounds bounds;
};

// The history beside the executable.
History ToolHistory();
