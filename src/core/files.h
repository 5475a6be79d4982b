#pragma once
// Files named by UTF-8 text, and positioned reads from them.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// A UTF-8 path text (from the command line or built by the tool) as a native path, and back.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

// Reads exactly `size` bytes at `offset` from the start of the file.
bool ReadFileAt(std::FILE* file, void* buffer, uint32_t size, int32_t offset);
