/*
 * Keeps the earlier version of a file in the history folder whenever the file is replaced, and
 * records it in an index file. Replace and Restore follow one order: Load reads the index and
 * drops entries whose stored file has gone; Keep moves the current target into the folder under a
 * fresh number; the new file is renamed over the target; only then are entries pruned and the
 * index saved. When the rename fails, Forget undoes Keep, so the target is as it was.
 */
#include "support/history.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "platform/platform.h"
#include "support/exe_paths.h"

namespace fs = std::filesystem;

namespace {

std::string& RecordedCommandLine() {
    static std::string commandLine;
    return commandLine;
}

constexpr const char* kIndexName = "index.txt";

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ReadWhole(const fs::path& path) {
    std::string text;
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return text;
    // The file is read in 16 KiB blocks until fread returns 0. A file that cannot be opened reads
    // as empty text.
    char block[1 << 14];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    std::fclose(file);
    return text;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    return fs::exists(fs::symlink_status(path, error));
}

// Moves `from` to the new name `to` without copying where the system allows: a hard link
// (`from` stays in place, to be replaced by a rename), else a rename (`moved`); a copy only
// when the two lie on different file systems.
bool TakeVersion(const fs::path& from, const fs::path& to, bool& moved) {
    std::error_code error;
    moved = false;
    // create_hard_link and copy_file both fail when `to` exists. Keep's choice of a free name
    // rules that out.
    fs::create_hard_link(from, to, error);
    if (!error) return true;
    if (platform::RenameOver(from, to)) {
        moved = true;
        return true;
    }
    error.clear();
    fs::copy_file(from, to, error);
    return !error;
}

}  // namespace

void SetHistoryCommandLine(const std::string& commandLine) { RecordedCommandLine() = commandLine; }
const std::string& HistoryCommandLine() { return RecordedCommandLine(); }

std::string HistoryFileKey(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    // Two spellings of one file share a key: with current directory /w, "a/../b.txt" and "b.txt"
    // both give "/w/b.txt". When absolute fails, the given path is normalized on its own.
    return PathToUtf8((error ? file : absolute).lexically_normal());
}

History::History(fs::path historyFolder, HistoryBounds limits) : folder(std::move(historyFolder)), bounds(limits) {}

HistoryIndex History::Load() const {
    HistoryIndex index = ParseHistoryIndex(ReadWhole(folder / kIndexName));
    // Absent entries have no stored file, so only the others are checked against the disk.
    std::erase_if(index.entries, [&](const HistoryEntry& e) { return !e.absent && !Exists(StoredPath(e)); });
    return index;
}

HistoryEntries History::Entries() const { return Load().entries; }

bool History::Keep(const fs::path& target, const std::string& key, HistoryIndex& index, HistoryEntry& kept,
                   bool& moved) {
    std::error_code error;
    fs::create_directories(folder, error);
    kept = HistoryEntry{};
    // nextNumber advances in the caller's index, which is saved later, so the next run goes on
    // past it. With next 7 and a leftover "7_chains.txt", the loop below moves on to 8.
    kept.number = index.nextNumber++;
    kept.time = Now();
    kept.file = key;
    kept.commandLine = HistoryCommandLine();
    moved = false;
    // Only a file is kept: a directory or anything else of that name stays where it is (and
    // the rename over it fails).
    if (!fs::is_regular_file(fs::symlink_status(target, error))) {
        kept.absent = true;  // a mark only: nothing is lost when it cannot be recorded
        return true;
    }
    // A name no version has: an index lost or damaged may have left files behind.
    const std::string name = PathToUtf8(target.filename());
    while (Exists(folder / (std::to_string(kept.number) + "_" + name))) kept.number = index.nextNumber++;
    kept.stored = std::to_string(kept.number) + "_" + name;
    if (!TakeVersion(target, StoredPath(kept), moved)) return false;
    kept.size = fs::file_size(StoredPath(kept), error);
    return true;
}

void History::Forget(const HistoryEntry& entry, bool moved, const fs::path& target) const {
    if (entry.absent) return;
    // If Keep renamed the target away, renaming it back restores it. A link or a copy left the
    // target in place, so only the stored name is removed.
    if (moved)
        platform::RenameOver(StoredPath(entry), target);
    else
        fs::remove(StoredPath(entry));
}

bool History::Replace(const fs::path& replacement, const fs::path& target, const std::string& key) {
    HistoryIndex index = Load();
    HistoryEntry kept;
    bool moved = false;
    if (!Keep(target, key, index, kept, moved)) return false;
    // Keep has already moved or linked the old version, so a failure here must put it back before
    // returning.
    if (!platform::RenameOver(replacement, target)) {
        Forget(kept, moved, target);
        return false;
    }
    index.entries.push_back(std::move(kept));
    Prune(index.entries);
    Save(index);
    return true;
}

bool History::Restore(uint64_t number, const fs::path& target, const std::string& key, uint64_t& keptNumber,
                      std::string& error) {
    HistoryIndex index = Load();
    HistoryEntries& entries = index.entries;
    const auto wanted = std::find_if(entries.begin(), entries.end(),
                                     [&](const HistoryEntry& e) { return e.number == number && e.file == key; });
    if (wanted == entries.end()) {
        error = "khong co ban so " + std::to_string(number) + " cua file nay";
        return false;
    }
    const HistoryEntry restored = *wanted;
    // The wanted entry leaves the list before Keep runs, because its stored file is about to
    // become the target.
    entries.erase(wanted);
    HistoryEntry kept;
    bool moved = false;
    if (!Keep(target, key, index, kept, moved)) {
        error = "khong giu duoc ban hien tai (loi " + std::to_string(platform::LastError()) + ")";
        return false;
    }
    std::error_code removeError;
    // An absent version is put back by leaving no file. That is already true when the target was
    // renamed away or was not a regular file; otherwise the linked or copied target is removed.
    const bool put = restored.absent ? (moved || kept.absent || fs::remove(target, removeError))
                                     : platform::RenameOver(StoredPath(restored), target);
    if (!put) {
        error = "khong dat lai duoc ban cu (loi " + std::to_string(platform::LastError()) + ")";
        Forget(kept, moved, target);
        return false;
    }
    keptNumber = kept.number;
    entries.push_back(std::move(kept));
    Prune(entries);
    Save(index);
    return true;
}

void History::Prune(HistoryEntries& entries) const {
    for (;;) {
        uint64_t bytes = 0;
        std::map<std::string, size_t> versions;
        // Totals are recounted after each removal, because each erase changes both the byte total
        // and the per-file counts.
        for (const HistoryEntry& e : entries) {
            bytes += e.size;
            ++versions[e.file];
        }
        if (bytes <= bounds.maxBytes && entries.size() <= bounds.maxVersions) return;
        // Entries run in number order, so this finds the oldest version of any file that has more
        // than keptPerFile versions. With 101 entries and a limit of 100, the oldest version of a
        // file kept 6 times goes. When no file has more than keptPerFile, the bounds stay
        // exceeded.
        const auto oldest = std::find_if(entries.begin(), entries.end(),
                                         [&](const HistoryEntry& e) { return versions[e.file] > bounds.keptPerFile; });
        if (oldest == entries.end()) return;
        std::error_code ignored;
        if (!oldest->absent) fs::remove(StoredPath(*oldest), ignored);
        entries.erase(oldest);
    }
}

void History::Save(const HistoryIndex& index) const {
    const fs::path path = folder / kIndexName;
    fs::path temporary = path;
    temporary += ".tmp";
    std::error_code ignored;
    // The index is written to a temporary file and renamed over the index only after a good close,
    // so a failed write leaves the old index whole.
    fs::remove(temporary, ignored);
    std::FILE* file = platform::CreateNewFile(temporary);
    if (!file) return;
    platform::WriteLinesAsBytes(file);
    const std::string text = FormatHistoryIndex(index);
    std::fwrite(text.data(), 1, text.size(), file);
    if (platform::CloseWrittenFile(file))
        platform::RenameOver(temporary, path);
    else
        fs::remove(temporary, ignored);
}

History ToolHistory() { return History(ExeFilePath("history")); }
