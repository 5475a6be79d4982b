#pragma once
// The executable's directory, where the report log and every file the tool writes or
// reads by default live (never the current directory).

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

// A file the user names on the command line: a bare name is a file beside the executable,
// anything with a directory in it the path as given.
std::filesystem::path UserFilePath(const std::string& word);
