#pragma once
// Files the tool owns (candidate lists, offsets.toml, the live label file) are written
// whole under a temporary name beside the target and renamed over it at the end, so a
// run killed at any moment leaves either the old file or the new one, never a torn one.

#include <cstdio>
#include <filesystem>

class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();  // a temporary file never committed is removed

    // Opens the temporary file for writing in text mode; false leaves the OS error code
    // in platform::LastError().
    bool Open();
    std::FILE* Stream() const { return file; }
    // Flushes, syncs and closes the temporary file and renames it over the target.
    bool Commit();

private:
    std::filesystem::path target;
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    bool created = false;  // the temporary file is ours to remove
    bool committed = false;
};

// A byte-for-byte copy of `from` at `to`, replacing it whole as above. False leaves the OS
// error code in platform::LastError().
bool CopyReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
