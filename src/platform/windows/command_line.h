#pragma once
// Building a Windows command line that CommandLineToArgvW splits back into exactly the
// arguments it was built from.

#include <string>
#include <vector>

// The argument in double quotes, with backslashes doubled before a quote (embedded or
// closing) and embedded quotes escaped.
std::string QuoteWindowsArgument(const std::string& argument);
// Every argument quoted, separated by one space.
std::string JoinWindowsArguments(const std::vector<std::string>& arguments);
