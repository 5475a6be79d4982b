#pragma once
// A chain list written again with some of its chains left out, every line the tool cannot
// read kept: a list a person keeps may hold notes, and a rewrite never drops what it does
// not understand.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes the list at `path` again (its old version kept in the history) with the chains whose
// index among its chains (from 0, ascending) is in `kept`, each in its written form, and every
// line that is no chain where it was, as it was; blank lines are left out. False with
// `error` (one line, without the file's name) when it could not be: the list is then as it
// was. A line longer than any chain line cannot be written again whole: the list is not
// rewritten then.
bool RewriteChainFile(const std::filesystem::path& path, const std::vector<uint64_t>& kept, std::string& error);
