#include "support/replacing_file.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "support/history.h"

namespace {
constexpr size_t kWriteBuffer = 1 << 20;
}  // namespace

ReplacingFile::ReplacingFile(const std::filesystem::path& targetPath, KeepHistory keep)
    : historyKey(HistoryFileKey(targetPath)),
      target(platform::LinkTarget(targetPath)),
      temporary(target),
      keepHistory(keep) {
    temporary += ".tmp";
}

ReplacingFile::~ReplacingFile() {
    if (file) std::fclose(file);
    if (created && !committed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

bool ReplacingFile::Open() {
    // A temporary file left by a run that was killed is replaced, a link of that name too:
    // the new file is created afresh, never written through a link someone put there. A
    // directory in the way is left alone, and the file cannot be written.
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(temporary, error)))
        std::filesystem::remove(temporary, error);
    file = platform::CreateNewFile(temporary);
    if (!file) return false;
    created = true;
    std::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
    return true;
}

bool ReplacingFile::Commit() {
    if (!file) return false;
    const bool written = platform::CloseWrittenFile(file);
    file = nullptr;
    if (!written) return false;
    committed = keepHistory == KeepHistory::Yes ? ToolHistory().Replace(temporary, target, historyKey)
                                                : platform::RenameOver(temporary, target);
    return committed;
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view content, WriteAs kind, uint32_t& error) {
    ReplacingFile file(path);
    if (!file.Open()) {
        error = platform::LastError();
        return false;
    }
    if (kind == WriteAs::Binary) platform::WriteLinesAsBytes(file.Stream());  // no line-end translation
    std::fwrite(content.data(), 1, content.size(), file.Stream());
    if (!file.Commit()) {
        error = platform::LastError();
        return false;
    }
    return true;
}
