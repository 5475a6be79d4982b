/*
 * Finds files beside the executable, appends lines to the report log and prints lines to the
 * console, and also formats hex text and reads a file at a given position. UTF-8 text and native
 * paths convert byte for byte through u8string. Each report entry opens the log in append mode and
 * closes it again.
 */
#include "app/report_log.h"

#include <iostream>

#include "platform/platform.h"

namespace {

std::string DirectoryOf(const std::string& path) {
    // The last slash of either kind ends the directory, so a bare file name gives ".".
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::filesystem::path ExeDirectoryW() { return PathFromUtf8(ExeDirectoryUtf8()); }

std::string ExeDirectoryUtf8() { return DirectoryOf(PathToUtf8(platform::ExecutablePath())); }

std::filesystem::path ExeFilePath(const std::string& fileName) {
    return ExeDirectoryW() / PathFromUtf8(fileName);
}

std::string ExeFilePathUtf8(const std::string& fileName) {
    // This text form joins the parts with the platform's separator rather than building a native
    // path.
    return ExeDirectoryUtf8() + platform::PathSeparator() + fileName;
}

std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void AppendReport(const std::string& entry) {
    std::FILE* file = platform::OpenFile(ExeFilePath("ostrake_report.txt"), "a");
    if (!file) return;
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string HexU64(uint64_t value) {
    char text[16];
    // Digits fill the buffer from its end. Sixteen places hold the widest 64-bit value.
    size_t start = sizeof text;
    // The do-while writes at least one digit, so 0 gives "0" and 0x1F gives "1F".
    do {
        text[--start] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(text + start, sizeof text - start);
}

void PrintLine(const std::string& line) { std::cout << line << '\n' << std::flush; }

void PrintErrorLine(const std::string& line) { std::cerr << line << '\n' << std::flush; }

void PrintAndLog(const std::string& line) {
    PrintLine(line);
    AppendReport(line);
}

void LogAndPrint(const std::string& line) {
    AppendReport(line);
    PrintLine(line);
}

bool ReadFileAt(std::FILE* file, void* buffer, uint32_t size, int32_t offset) {
    // A negative offset is refused before seeking, and a short read counts as a failure.
    if (!file || offset < 0) return false;
    if (std::fseek(file, offset, SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, size, file) == size;
}
