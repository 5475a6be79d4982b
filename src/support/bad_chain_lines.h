#pragma once
// Lines of a chain list that are no chain, named for the person who keeps the list: a line
// the tool cannot read is never passed over in silence.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// How many lines that are no chain a run names; the rest are counted.
inline constexpr uint64_t kNamedBadChainLines = 10;

// A line as it may be shown on the console: printable ASCII, anything else as '?', cut
// after 60 characters ("..." then).
std::string ShownLine(std::string_view line);

// The first kNamedBadChainLines lines of the list at `path` that are no chain, each on
// standard error and in the report log with its number, then how many more there are of
// the `count` the list holds.
void NameBadChainLines(const std::filesystem::path& path, uint64_t count);
