#pragma once
// The report log beside the executable and the small helpers every command shares.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Directory of the running executable, without a trailing separator ("." when the path
// has no separator). The wide form is a native path; the UTF-8 form is text.
std::filesystem::path ExeDirectoryW();
std::string ExeDirectoryUtf8();

// A file in the executable's directory: as a native path, and as the UTF-8 text that
// messages show (the directory, the platform's separator, the name).
std::filesystem::path ExeFilePath(const std::string& fileName);
std::string ExeFilePathUtf8(const std::string& fileName);

// A UTF-8 path text (from the command line or built above) as a native path.
std::filesystem::path PathFromUtf8(const std::string& text);

// Appends `entry` and a newline to ostrake_report.txt beside the executable. The file is
// opened and closed for each entry; when it cannot be opened the entry is dropped.
void AppendReport(const std::string& entry);

// Upper-case hexadecimal without prefix or leading zeros ("%llX").
std::string HexU64(uint64_t value);

// Console first, then the report log.
void PrintAndLog(const std::string& line);
// Report log first, then the console.
void LogAndPrint(const std::string& line);
// A line on standard output, flushed.
void PrintLine(const std::string& line);
// A line on standard error, flushed.
void PrintErrorLine(const std::string& line);

// Reads exactly `size` bytes at `offset` from the start of the file.
bool ReadFileAt(std::FILE* file, void* buffer, uint32_t size, int32_t offset);
