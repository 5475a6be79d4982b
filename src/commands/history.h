#pragma once
// history: the versions kept of the files the tool replaced (all files, or the one named),
// newest first, with what `undo` needs to put one back.

#include <optional>
#include <string>

#include "support/command_words.h"

struct HistoryOptions {
    std::optional<std::string> file;  // as the user named it
};

// The words after `history`, read strictly: false with `error` naming the wrong word.
bool ReadHistoryWords(const Arguments& args, HistoryOptions& options, std::string& error);

// The exit code: 0 (there is nothing in a listing that can fail).
int ShowHistory(const HistoryOptions& options);

// How a version's file is shown: its name when it lies beside the executable, else its path.
std::string HistoryDisplayName(const std::string& key);
// "2026-12-14 15:43:18", local time.
std::string HistoryTimeText(int64_t secondsSince1970);
