#include "support/replacing_file.h"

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
    committed = platform::RenameOver(temporary, target);
    return committed;
}

bool CopyReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::FILE* in = platform::OpenFile(from, "rb");
    if (!in) return false;
    ReplacingFile out(to);
    bool ok = out.Open();
    if (ok) {
        platform::WriteLinesAsBytes(out.Stream());
        char block[1 << 16];
        for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) std::fwrite(block, 1, n, out.Stream());
        ok = out.Commit();
    }
    std::fclose(in);
    return ok;
}
