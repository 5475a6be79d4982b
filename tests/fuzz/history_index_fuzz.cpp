// The history's index as a crash or a person may leave it. The reader keeps well-formed
// lines only, what it keeps formats back to the same entries, and a replace and an undo on
// top of any index stay inside the history folder: no name in the index leads out of it.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HistoryIndex index = ParseHistoryIndex(text);
    const std::string formatted = FormatHistoryIndex(index);
    Check(FormatHistoryIndex(ParseHistoryIndex(formatted)) == formatted, "the index does not read back as written");
    for (size_t i = 1; i < index.entries.size(); ++i)
        Check(index.entries[i - 1].number < index.entries[i].number, "entries out of order or a number twice");
    Check(index.entries.empty() || index.entries.back().number < index.nextNumber, "a next number already given");

    const std::filesystem::path dir = FreshToolDirectory();
    const std::filesystem::path folder = dir / "history";
    std::filesystem::create_directories(folder);
    WriteFileBytes(folder / "index.txt", text);
    WriteFileBytes(dir / "outside.txt", "outside");
    History history(folder, HistoryBounds{.maxBytes = 64, .maxVersions = 4, .keptPerFile = 1});
    for (const HistoryEntry& e : history.Entries())
        Check(e.absent || history.StoredPath(e).parent_path() == folder, "a version outside the folder");
    const std::filesystem::path list = dir / "list.txt";
    const std::string key = HistoryFileKey(list);
    WriteFileBytes(dir / "new", "new");
    Check(history.Replace(dir / "new", list, key), "a replace failed on a damaged index");
    std::string error;
    uint64_t kept = 0;
    Check(history.Restore(history.Entries().back().number, list, key, kept, error), "an undo failed: " + error);
    Check(ReadFileBytes(dir / "outside.txt") == "outside", "a file outside the folder changed");
    return 0;
}
