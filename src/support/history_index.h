#pragma once
// The index of the history folder: one line per kept version of a file the tool replaced.
// It is text the tool writes and reads back, but a person or a crash can leave anything in
// it, so the reader keeps every well-formed line and drops the rest: a damaged index never
// stops a file from being written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HistoryEntry {
    uint64_t number = 0;      // unique among the entries, growing with each change
    int64_t time = 0;         // when this version was replaced: seconds since 1970 (UTC)
    uint64_t size = 0;        // bytes of the version kept
    bool absent = false;      // there was no file before that change (it was created)
    std::string stored;       // the version's name inside the history folder ("" when absent)
    std::string file;         // the file it was a version of: its full path, UTF-8
    std::string commandLine;  // the command that replaced it
};

// Oldest first.
using HistoryEntries = std::vector<HistoryEntry>;

struct HistoryIndex {
    uint64_t nextNumber = 1;  // never given before, so that a number shown once names one version
    HistoryEntries entries;
};

std::string FormatHistoryIndex(const HistoryIndex& index);
// The well-formed lines of `text` (a missing or foreign header gives none); the next number
// is past every number seen.
HistoryIndex ParseHistoryIndex(std::string_view text);
