#pragma once
// Files the tool owns (candidate lists, offsets.toml, the live label file) are written
// whole under a temporary name beside the target and renamed over it at the end, so a
// run killed at any moment leaves either the old file or the new one, never a torn one.
// The version replaced goes to the history (history.h). A target that is a symbolic link
// is written through it: the file it names is replaced and the link stays a link.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Whether the version replaced goes to the history: a file made from another (a cache),
// which the tool makes again whenever it is missing, is only replaced, so that it never
// takes the history's room nor the place of the user's last change for `undo`.
enum class KeepHistory { Yes, No };

class ReplacingFile {
public:
    explicit ReplacingFile(const std::filesystem::path& target, KeepHistory keep = KeepHistory::Yes);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();  // a temporary file never committed is removed

    // Opens the temporary file for writing in text mode; false leaves the OS error code
    // in platform::LastError().
    bool Open();
    std::FILE* Stream() const { return file; }
    // Flushes, syncs and closes the temporary file and renames it over the target, the
    // version there before kept in the history.
    bool Commit();

private:
    std::string historyKey;        // the target as named
    std::filesystem::path target;  // where its bytes live (through a link)
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    KeepHistory keepHistory;
    bool created = false;  // the temporary file is ours to remove
    bool committed = false;
};

// How the bytes of a whole file are written: as text (line ends as the system writes them)
// or as they are (a picture, a binary map).
enum class WriteAs { Text, Binary };

// `content` as the whole new file at `path`, replaced as above. False with the operating
// system's code in `error` when it could not be written; the old file is then as it was.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view content, WriteAs kind, uint32_t& error);
