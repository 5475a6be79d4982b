#pragma once
// The candidate lists the value scanners leave beside the executable, and the one reader
// of them and of the other lists kept line by line (the chain list). scan-hp and
// findplayer write one upper-case hexadecimal address per line, scan-float an address and
// the 32 bits of its float. Every list is read in text mode, in large blocks; each line or
// word is kept to its first characters only, so a file without separators (a binary file
// given by mistake) costs no more memory than one short entry, and a NUL byte is a
// character like any other.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Calls onLine for every line of a text file, in file order, each cut to its first
// `keptLength` characters: a line between two line breaks may be empty, an unended last
// line counts when it is not. The reader of every list the tool keeps line by line. False
// when the file cannot be opened.
bool ForEachTextLine(const std::filesystem::path& path, size_t keptLength,
                     const std::function<void(std::string_view line)>& onLine);

// The address a candidate line names: false for a line shorter than 4 characters
// (skipped); otherwise strtoull base 16 of it, so a line without leading hex digits
// names address 0 and any text after the number is ignored.
bool ParseCandidateLine(const std::string& line, uint64_t& address);

// Calls onAddress for every line of the text file that names an address, in file order; a
// line is read up to its first 4096 characters. False when the file cannot be opened.
bool ForEachCandidateAddress(const std::string& utf8Path, const std::function<void(uint64_t)>& onAddress);

// scan-float's list: blank-separated words taken two at a time, the address (ParseHex) and
// the bits of the float last seen there (ParseHex32), each word read up to its first 4096
// characters; a lone last word is ignored. False when the file cannot be opened.
bool ForEachAddressAndBits(const std::filesystem::path& path,
                           const std::function<void(uint64_t address, uint32_t bits)>& onEntry);

// The leading number (ParseHex) of the file's first line, read up to its first 255
// characters: bridge's target when none is given. 0 for a missing or empty file.
uint64_t FirstCandidateAddress(const std::filesystem::path& path);
