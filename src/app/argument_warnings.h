#pragma once
// The fixed commands read their words leniently (text that is no number gives 0, an unknown
// word is passed over), and scripts rely on it. A person at a terminal is warned instead:
// before the command runs, one line on standard error for each word that will not be read
// as it reads, saying what the command does with it and how `undo` brings a list back.

#include <string>
#include <vector>

// The warnings for a fixed command's line (none for the commands that read strictly, nor
// for a line that ends in the usage text).
std::vector<std::string> ArgumentWarnings(const std::vector<std::string>& args);
