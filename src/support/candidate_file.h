#pragma once
// The candidate lists the value scanners leave beside the executable: one upper-case
// hexadecimal address per line.

#include <cstdint>
#include <functional>
#include <string>

// The address a candidate line names: false for a line shorter than 4 characters
// (skipped); otherwise strtoull base 16 of it, so a line without leading hex digits
// names address 0 and any text after the number is ignored.
bool ParseCandidateLine(const std::string& line, uint64_t& address);

// Calls onAddress for every line of the text file that names an address, in file order; a
// line is read up to its first 4096 characters. False when the file cannot be opened.
bool ForEachCandidateAddress(const std::string& utf8Path,
                             const std::function<void(uint64_t)>& onAddress);
