/*
 * Lists the versions the tool's history keeps of files it replaced, grouped by file with the
 * newest first, and reads the words of the history command. ShowHistory walks the history entries
 * from the back, optionally keeps only the named file's key, and groups entries per key in a map
 * while a vector records the order in which keys are first met. ShowFile then prints each file's
 * current size and line count followed by its kept versions. LineCount, HistoryDisplayName and
 * HistoryTimeText supply the sizes, names and times shown.
 */
#include "commands/history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "core/files.h"
#include "platform/platform.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/history.h"

namespace {

// Lines of a file: its line ends, and one more for a last line without one.
uint64_t LineCount(const std::filesystem::path& path) {
    // A file that cannot be opened counts as 0 lines.
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return 0;
    uint64_t lines = 0;
    // Starting with '\n' makes an empty file count 0 rather than 1; "a\nb" gives 1 line end plus 1
    // for the unterminated last line, so 2, while "a\n" gives 1.
    char last = '\n';
    std::vector<char> block(size_t{1} << 16);
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), file)) > 0;) {
        lines += static_cast<uint64_t>(std::count(block.data(), block.data() + n, '\n'));
        // Only the last byte of the final non-empty read decides whether an unterminated line is
        // added.
        last = block[n - 1];
    }
    std::fclose(file);
    return lines + (last != '\n');
}

std::string VersionText(const std::filesystem::path& path, uint64_t size) {
    return std::to_string(size) + " byte, " + std::to_string(LineCount(path)) + " dong";
}

std::string CurrentText(const std::string& key) {
    const std::filesystem::path path = PathFromUtf8(key);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    // Any error from file_size, such as a missing file, is shown as there being no current file.
    if (error) return "hien tai: khong co file";
    return "hien tai: " + VersionText(path, size);
}

void ShowFile(const History& history, const std::string& key, const std::vector<const HistoryEntry*>& versions) {
    PrintLine(HistoryDisplayName(key) + "  (" + CurrentText(key) + ")");
    for (const HistoryEntry* e : versions) {
        // An absent entry records that no file existed before the replacement, so there is nothing
        // stored to measure.
        const std::string what = e->absent ? "chua co file" : VersionText(history.StoredPath(*e), e->size);
        PrintLine("  #" + std::to_string(e->number) + "  " + HistoryTimeText(e->time) + "  " + what +
                  "  thay boi: " + e->commandLine);
    }
}

}  // namespace

std::string HistoryDisplayName(const std::string& key) {
    const std::filesystem::path path = PathFromUtf8(key);
    // Only a key whose parent equals the normalized executable directory is shortened to its file
    // name; every other key is shown whole.
    if (path.parent_path() == ExeDirectoryW().lexically_normal()) return PathToUtf8(path.filename());
    return key;
}

std::string HistoryTimeText(int64_t secondsSince1970) {
    const auto time = static_cast<std::time_t>(secondsSince1970);
    const std::tm* local = std::localtime(&time);
    char text[32];
    // A time localtime cannot convert, or text that does not fit the 32-byte buffer, is shown as
    // "?".
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) return "?";
    return text;
}

int ShowHistory(const HistoryOptions& options) {
    const History history = ToolHistory();
    const HistoryEntries entries = history.Entries();
    // The named file is keyed the same way the entries are, so the comparison below matches like
    // with like; with no file named, the empty key is never used.
    const std::string wanted = options.file ? HistoryFileKey(UserFilePath(*options.file)) : "";
    // Files in the order of their last change, newest first; each file's versions likewise.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const HistoryEntry*>> versions;
    // Walking the entries from the back yields each file's versions newest first, as the comment
    // above states.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (options.file && e->file != wanted) continue;
        // An empty list means the key is met for the first time, so its place in order is set by
        // its newest entry.
        if (versions[e->file].empty()) order.push_back(e->file);
        // The stored pointers point into entries, which lives until the end of this function.
        versions[e->file].push_back(&*e);
    }
    if (order.empty()) {
        PrintLine(options.file ? "Chua co ban cu nao cua " + *options.file + " trong history."
                               : "History trong: chua co file nao bi thay.");
        return 0;
    }
    PrintLine("Cac ban cu giu trong " + PathToUtf8(ExeFilePath("history")) + " (moi nhat truoc):");
    for (const std::string& key : order) ShowFile(history, key, versions[key]);
    PrintLine("Lay lai ban truoc: ostrake undo <file>; mot ban nao do: ostrake undo <file> <so>");
    return 0;
}

bool ReadHistoryWords(const Arguments& args, HistoryOptions& options, std::string& error) {
    CommandWords words;
    // Words start at index 2, no flags are accepted and at most one positional word, the file, is
    // allowed.
    if (!ReadCommandWords(args, 2, {}, 1, words, error)) return false;
    if (!words.positionals.empty()) options.file = words.positionals[0];
    return true;
}
