/*
 * Converts between UTF-8 text and filesystem paths through std::u8string, and reads a fixed-size
 * block at an absolute position in an open C file.
 */
#include "core/files.h"

std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool ReadFileAt(std::FILE* file, void* buffer, uint32_t size, int32_t offset) {
    if (!file || offset < 0) return false;
    if (std::fseek(file, offset, SEEK_SET) != 0) return false;
    // A short read at end of file counts as failure.
    return std::fread(buffer, 1, size, file) == size;
}
