#pragma once
// undo: puts back the version of a file from before its last change (or the version named
// by its number in `history`). The version there now is kept in its turn, so an undo can be
// undone.

#include <cstdint>
#include <optional>
#include <string>

#include "support/command_words.h"

struct UndoOptions {
    std::optional<std::string> file;  // as the user named it; none: the file changed last
    std::optional<uint64_t> number;   // a version's number from `history`
};

// The words after `undo`, read strictly: false with `error` naming the wrong word.
bool ReadUndoWords(const Arguments& args, UndoOptions& options, std::string& error);

// The exit code: 0 done, 1 when there was nothing to put back or it could not be put back.
int Undo(const UndoOptions& options);
