/*
 * Writes a file through a ".tmp" sibling that takes the target's place only when Commit renames it
 * over. The caller opens the file, writes through the FILE handle, then commits. The destructor
 * closes any handle still open and removes the temporary unless the rename succeeded.
 */
#include "app/replacing_file.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace {
constexpr size_t kWriteBuffer = 1 << 20;
}

ReplacingFile::ReplacingFile(std::filesystem::path targetPath)
    : target(std::move(targetPath)), temporary(target) {
    temporary += ".tmp";
}

ReplacingFile::~ReplacingFile() {
    if (file) std::fclose(file);
    if (!committed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

bool ReplacingFile::Open() {
    file = platform::OpenFile(temporary, "w");
    if (file) std::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
    return file != nullptr;
}

bool ReplacingFile::Commit() {
    if (!file) return false;
    // The flush, the stream's error flag and the sync must all succeed. The file is closed even
    // when one fails, and the rename is then skipped.
    bool ok = std::fflush(file) == 0 && !std::ferror(file) && platform::SyncFile(file);
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    if (!ok) return false;
    committed = platform::RenameOver(temporary, target);
    return committed;
}
